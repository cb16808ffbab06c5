# The benchmark's report: reads the step lines bench.sh wrote
#   name rows bytes wall user sys rss_kb server_user server_sys server_rss_kb
# (server fields "-" for steps without a server), prints the table, the
# ratios to each baseline and the goals, and writes the same as JSON to the
# file named by -v json (with the micro-benchmarks' JSON from -v micro).

function mb(kb) { return kb / 1024 }
function have(n) { return (n in wall) }
function fmt_or_dash(v, f) { return v == "-" ? "-" : sprintf(f, v) }
function jnum(v) { return v == "-" ? "null" : v }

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
  if (micro != "") {
    printf ",\n  \"micro\": " >json
    while ((getline line <micro) > 0) print line >json
    close(micro)
  } else {
    printf "\n" >json
  }
  printf "}\n" >json
  close(json)
  printf "\nJSON: %s\n", json
}
