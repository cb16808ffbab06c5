# The benchmark's report: reads the step lines bench.sh wrote
#   name rows bytes wall user sys rss_kb server_user server_sys server_rss_kb
# (server fields "-" for steps without a server), prints the table, the
# ratios to each baseline and the goals, and writes the same as JSON to the
# file named by -v json.  The Google Benchmark JSON of the micro-benchmarks
# (-v micro) and of the server's engine benchmark (-v server, run on
# -v server_rows rows) add their ratios and goals to the report, and are
# embedded in the JSON as they stand; -v phases names the file of the
# run's own time by step.

function mb(kb) { return kb / 1024 }
function have(n) { return (n in wall) }
function fmt_or_dash(v, f) { return v == "-" ? "-" : sprintf(f, v) }
function jnum(v) { return v == "-" ? "null" : v }

# Reads a Google Benchmark JSON file into bm[tag, benchmark, field] (the
# numbers of each benchmark: real_time in ns, the counters) and
# bm_seen[tag, benchmark]; failed benchmarks get field "error".
function load_bench(tag, file,    line, cur, key, val, unit) {
  if (file == "") return
  cur = ""
  while ((getline line <file) > 0) {
    if (line ~ /^      "name": "/) {
      cur = line
      sub(/^      "name": "/, "", cur)
      sub(/",?$/, "", cur)
      sub(/\/iterations:[0-9]+$/, "", cur)
      bm_seen[tag, cur] = 1
      continue
    }
    if (cur == "" || line !~ /^      "[a-z_]+": /) continue
    key = line
    sub(/^      "/, "", key)
    sub(/".*/, "", key)
    val = line
    sub(/^      "[a-z_]+": /, "", val)
    sub(/,$/, "", val)
    gsub(/"/, "", val)
    if (key == "error_occurred" && val == "true") bm[tag, cur, "error"] = 1
    else if (key == "time_unit") {
      unit = val == "ms" ? 1e6 : val == "us" ? 1e3 : val == "s" ? 1e9 : 1
      bm[tag, cur, "real_time"] *= unit
    } else bm[tag, cur, key] = val + 0
  }
  close(file)
}
function time_text(ns) {
  if (ns >= 1e6) return sprintf("%.2f ms", ns / 1e6)
  if (ns >= 1e3) return sprintf("%.2f us", ns / 1e3)
  return sprintf("%.1f ns", ns)
}
function bm_ok(tag, name) { return ((tag, name) in bm_seen) && !((tag, name, "error") in bm) }

# A micro-benchmark's line (path, baseline, ratio) and the goal on its
# ratio (limit 0: no goal on the ratio).
function micro_case(name, text, limit,    r) {
  if (!(("micro", name) in bm_seen)) return
  if (!bm_ok("micro", name)) {
    printf "  %-36s failed or skipped (see micro.log)\n", name
    if (limit > 0) goal(text " (did not run)", 0)
    return
  }
  r = bm["micro", name, "ratio"]
  printf "  %-36s %12s %12s %8.2fx\n", name, time_text(bm["micro", name, "path_ns"]),
         time_text(bm["micro", name, "baseline_ns"]), r
  if (limit > 0) goal(sprintf("%s (%.2fx)", text, r), r <= limit)
}

# A bound value's allocations per call, which its goal wants at none.
function micro_allocs(name, text,    a) {
  if (!bm_ok("micro", name) || !(("micro", name, "allocs_per_call") in bm)) return
  a = bm["micro", name, "allocs_per_call"]
  goal(sprintf("%s (%.2f allocations a call)", text, a), a == 0)
}

function micro_report() {
  load_bench("micro", micro)
  if (micro == "") return
  printf "\nmicro-benchmarks (path and baseline timed in one run):\n"
  printf "  %-36s %12s %12s %9s\n", "case", "path", "baseline", "ratio"
  micro_case("reader_bench/tqrestore_8859_1", "tqrestore's reader within 2x of the splitter, 8859-1", 2)
  micro_case("reader_bench/tqrestore_utf8", "tqrestore's reader within 2x of the splitter, UTF-8", 2)
  micro_case("reader_bench/tqbulk_8859_1", "tqbulk's reader within 2x of the splitter, 8859-1", 2)
  micro_case("reader_bench/tqbulk_utf8", "tqbulk's reader within 2x of the splitter, UTF-8", 2)
  micro_case("convert_bench/latin1_to_utf8_text", "8859-1 to UTF-8 at or below iconv, unload text", 1)
  micro_case("convert_bench/latin1_to_utf8_high", "8859-1 to UTF-8 at or below iconv, non-ASCII text", 1)
  micro_case("convert_bench/utf8_to_latin1_text", "UTF-8 to 8859-1 at or below iconv, unload text", 1)
  micro_case("convert_bench/utf8_to_latin1_high", "UTF-8 to 8859-1 at or below iconv, non-ASCII text", 1)
  micro_case("BM_bind_field", "", 0)
  micro_case("BM_bind_row", "", 0)
  micro_case("date_to_text_bench/default_format", "date_to_text within 3x of the integer formatter, default format", 3)
  micro_case("date_to_text_bench/dbdate_Y4MD", "date_to_text within 3x of the integer formatter, DBDATE Y4MD-", 3)
  micro_case("date_from_text_bench/default_format", "date_from_text within 3x of the integer parser, default format", 3)
  micro_case("date_from_text_bench/dbdate_Y4MD", "date_from_text within 3x of the integer parser, DBDATE Y4MD-", 3)
  micro_case("BM_date_to_mdy", "", 0)
  micro_case("BM_decimal_from_text", "decimal_from_text within 3x of the integer parser", 3)
  micro_allocs("BM_bind_field", "a bound CHAR field converted to the database's code set without allocation")
  micro_allocs("BM_bind_row", "a bound row (4 CHAR, INTEGER, DATE) written without allocation per field")
}

# time of the engine's benchmark a over SQLite's b, both in one run
function server_ratio(a, b) { return bm["server", a, "real_time"] / bm["server", b, "real_time"] }
function server_pair(a, b, text, limit,    r) {
  if (!bm_ok("server", a) || !bm_ok("server", b)) {
    printf "  %-44s did not run (see server_bench.log)\n", text
    if (limit > 0) goal(text " (did not run)", 0)
    return
  }
  r = server_ratio(a, b)
  printf "  %-44s %10.1f ms %10.1f ms %8.2fx\n", text, bm["server", a, "real_time"] / 1e6,
         bm["server", b, "real_time"] / 1e6, r
  if (limit > 0) goal(sprintf("server %s within %.1fx of the sqlite3 shell's way (%.2fx)", text, limit, r),
                      r <= limit)
}

function server_report(    big, small, d) {
  load_bench("server", server)
  if (server == "") return
  big = "BM_EngineSelect/" server_rows
  small = "BM_EngineSelect/1000"
  printf "\nserver engine vs SQLite, %d rows (tqserver_bench):\n", server_rows
  printf "  %-44s %13s %13s %9s\n", "case", "engine", "SQLite", "ratio"
  server_pair("BM_EngineStatements", "BM_ShellStatements", "INSERT statements, one text each", 1.5)
  server_pair(big, "BM_ShellSelect", "select * read to the end", 1.5)
  server_pair("BM_EngineInsert", "BM_SqliteInsert", "INSERT prepared once, bound per row", 0)
  server_pair(big, "BM_SqliteSelect", "select * in stored form vs typed columns", 0)
  if (bm_ok("server", big) && bm_ok("server", small)) {
    d = (bm["server", big, "rss_growth_kb"] - bm["server", small, "rss_growth_kb"]) / 1024
    goal(sprintf("server select memory flat in rows: grows %.1f MB reading 1000 rows, %.1f MB reading %d (+%.1f MB)",
                 bm["server", small, "rss_growth_kb"] / 1024, bm["server", big, "rss_growth_kb"] / 1024,
                 server_rows, d), d <= 16)
  }
}

# The run's own time by step (-v phases: "kind step start end" lines), with
# what of it went to data generation, creating databases and starting and
# stopping servers rather than to the timed runs.
function phases_report(    line, f, k, st, d, nsteps, i, total) {
  if (phases == "") return
  nsteps = 0
  while ((getline line <phases) > 0) {
    split(line, f, " ")
    k = f[1]; st = f[2]; d = f[4] - f[3]
    if (!((st, "step") in ph)) { ph[st, "step"] = 0; ph_order[++nsteps] = st }
    ph[st, k] += d
  }
  close(phases)
  if (nsteps == 0) return
  printf "\nthe run's time by step (wall s; gen: data generation, db: creating databases, " \
         "server: starting and stopping servers):\n"
  printf "  %-18s %9s %8s %8s %8s\n", "step", "total", "gen", "db", "server"
  total = 0
  for (i = 1; i <= nsteps; i++) {
    st = ph_order[i]
    total += ph[st, "step"]
    printf "  %-18s %9.1f %8.1f %8.1f %8.1f\n", st, ph[st, "step"], ph[st, "gen"], ph[st, "db"],
           ph[st, "server"]
  }
  printf "  %-18s %9.1f\n", "all", total
}

# Embeds a Google Benchmark JSON file as member key of the results.
function embed_json(key, file,    line) {
  if (file == "") return
  printf ",\n  \"%s\": ", key >json
  first = 1
  while ((getline line <file) > 0) {
    if (!first) printf "\n" >json
    printf "%s", line >json
    first = 0
  }
  close(file)
}

{
  name = $1
  order[++steps] = name
  nrows[name] = $2; nbytes[name] = $3; wall[name] = $4; cuser[name] = $5; csys[name] = $6
  crss[name] = $7; suser[name] = $8; ssys[name] = $9; srss[name] = $10
}

# time of a over time of b, per row when the row counts differ
function ratio(a, b) {
  return (wall[a] / nrows[a]) / (wall[b] / nrows[b])
}

function goal(text, met) {
  ngoals++
  goal_text[ngoals] = text
  goal_met[ngoals] = met
}

END {
  printf "\n%-16s %9s %8s %8s %11s %8s %10s %8s %10s %8s\n", "step", "rows", "MB", "wall s",
         "rows/s", "MB/s", "cpu u+s", "RSS MB", "srv u+s", "srv RSS"
  for (i = 1; i <= steps; i++) {
    n = order[i]
    sc = suser[n] == "-" ? "-" : sprintf("%.2f", suser[n] + ssys[n])
    sr = srss[n] == "-" ? "-" : sprintf("%.1f", mb(srss[n]))
    printf "%-16s %9d %8.1f %8.3f %11.0f %8.1f %10.2f %8.1f %10s %8s\n", n, nrows[n],
           nbytes[n] / 1e6, wall[n], nrows[n] / wall[n], nbytes[n] / 1e6 / wall[n],
           cuser[n] + csys[n], mb(crss[n]), sc, sr
  }

  # Ratios: the tool's time over the baseline's time (below 1 is faster).
  split("tqbulk:sqlite_insert,pg_copy,cat tqrestore:sqlite_insert,pg_copy,cat " \
        "tqdump:sqlite_export,pg_dump,cat", pairs, " ")
  printf "\nratios (tool's wall time / baseline's wall time for the same rows):\n"
  nratios = 0
  for (p = 1; p in pairs; p++) {
    split(pairs[p], kv, ":")
    tool = kv[1]
    if (!have(tool)) continue
    split(kv[2], bases, ",")
    line = sprintf("  %-10s", tool)
    for (b = 1; b in bases; b++) {
      base = bases[b]
      if (!have(base)) continue
      r = ratio(tool, base)
      line = line sprintf("  vs %-14s %6.2fx", base, r)
      nratios++
      ratio_tool[nratios] = tool; ratio_base[nratios] = base; ratio_val[nratios] = r
    }
    print line
  }

  # Goals.
  if (have("tqdump") && have("pg_dump"))
    goal(sprintf("tqdump rows/s >= pg_dump rows/s (%.0f vs %.0f)", nrows["tqdump"] / wall["tqdump"],
                 nrows["pg_dump"] / wall["pg_dump"]), ratio("tqdump", "pg_dump") <= 1)
  if (have("tqdump") && have("sqlite_export"))
    goal(sprintf("tqdump within 1.5x of the SQLite export (%.2fx)", ratio("tqdump", "sqlite_export")),
         ratio("tqdump", "sqlite_export") <= 1.5)
  split("tqbulk tqrestore", loaders, " ")
  for (l = 1; l in loaders; l++) {
    t = loaders[l]
    if (!have(t)) continue
    if (have("pg_copy"))
      goal(sprintf("%s rows/s >= COPY FROM rows/s (%.0f vs %.0f)", t, nrows[t] / wall[t],
                   nrows["pg_copy"] / wall["pg_copy"]), ratio(t, "pg_copy") <= 1)
    if (have("sqlite_insert"))
      goal(sprintf("%s within 1.5x of the SQLite insert (%.2fx)", t, ratio(t, "sqlite_insert")),
           ratio(t, "sqlite_insert") <= 1.5)
  }
  split("tqbulk tqdump tqrestore", tools, " ")
  for (l = 1; l in tools; l++) {
    t = tools[l]
    s = t "_small"
    if (!have(t) || !have(s)) continue
    d = mb(crss[t] - crss[s])
    goal(sprintf("%s peak RSS flat in rows: %.1f MB at %d rows, %.1f MB at %d (+%.1f MB)", t,
                 mb(crss[s]), nrows[s], mb(crss[t]), nrows[t], d), d <= 16)
    if (srss[t] != "-" && srss[s] != "-") {
      d = mb(srss[t] - srss[s])
      goal(sprintf("server under %s peak RSS flat in rows: %.1f MB vs %.1f MB (+%.1f MB)", t,
                   mb(srss[s]), mb(srss[t]), d), d <= 16)
    }
  }
  lo = ""; hi = ""
  for (i = 1; i <= steps; i++) {
    n = order[i]
    if (n !~ /^tqddl_/) continue
    if (lo == "" || nrows[n] < nrows[lo]) lo = n
    if (hi == "" || nrows[n] > nrows[hi]) hi = n
  }
  if (lo != "" && hi != lo)
    goal(sprintf("tqddl time per table flat: %.3f ms at %d tables, %.3f ms at %d (%.2fx)",
                 wall[lo] / nrows[lo] * 1000, nrows[lo], wall[hi] / nrows[hi] * 1000, nrows[hi],
                 ratio(hi, lo)), ratio(hi, lo) <= 1.5)

  micro_report()
  server_report()
  phases_report()

  printf "\ngoals (measured, not asserted):\n"
  for (g = 1; g <= ngoals; g++)
    printf "  %-8s %s\n", goal_met[g] ? "met" : "NOT MET", goal_text[g]

  # JSON.
  printf "{\n  \"rows\": %d,\n  \"steps\": [\n", rows >json
  for (i = 1; i <= steps; i++) {
    n = order[i]
    printf "    {\"name\": \"%s\", \"rows\": %d, \"bytes\": %d, \"wall_s\": %s, " \
           "\"user_s\": %s, \"sys_s\": %s, \"rss_kb\": %d, \"server_user_s\": %s, " \
           "\"server_sys_s\": %s, \"server_rss_kb\": %s, \"rows_per_s\": %.0f, " \
           "\"mb_per_s\": %.2f}%s\n", n, nrows[n], nbytes[n], wall[n], cuser[n], csys[n],
           crss[n], jnum(suser[n]), jnum(ssys[n]), jnum(srss[n]), nrows[n] / wall[n],
           nbytes[n] / 1e6 / wall[n], i < steps ? "," : "" >json
  }
  printf "  ],\n  \"ratios\": [\n" >json
  for (r = 1; r <= nratios; r++)
    printf "    {\"tool\": \"%s\", \"baseline\": \"%s\", \"time_ratio\": %.4f}%s\n",
           ratio_tool[r], ratio_base[r], ratio_val[r], r < nratios ? "," : "" >json
  printf "  ],\n  \"goals\": [\n" >json
  for (g = 1; g <= ngoals; g++) {
    text = goal_text[g]
    gsub(/"/, "\\\"", text)
    printf "    {\"goal\": \"%s\", \"met\": %s}%s\n", text, goal_met[g] ? "true" : "false",
           g < ngoals ? "," : "" >json
  }
  printf "  ]" >json
  embed_json("micro", micro)
  embed_json("server", server)
  printf "\n}\n" >json
  close(json)
  printf "\nJSON: %s\n", json
}
