// Files that hold or receive BYTE and TEXT values: names checked for their
// length, files opened for reading, and files created for writing with
// mode 0600, never through a symbolic link and never onto anything but a
// plain file.
#pragma once

// Copies name without its trailing blanks (at most length bytes when
// length > 0, else up to its NUL) into out (BLOB_NAME_MAX + 1 bytes): 0, or
// -1 when it is empty or longer than BLOB_NAME_MAX characters.
int blob_name_copy(const char* name, int length, char* out);

// The native path of a file name into out: 0, or -1 with the OS error
// number set when the name maps to nothing.
int blob_native_path(const char* name, char* out, unsigned long size);
// open() of a native path, tried again when a signal interrupts it.
int blob_open_native(const char* path, int flags, unsigned mode);

// Handles, or -1 with the OS error number set.
int blob_file_open_read(const char* name);
// append: keep the contents (a missing file is created); else the file is
// emptied.  A new file gets mode 0600.
int blob_file_open_write(const char* name, int append);
