# Reads the figure lines of the benchmarks and prints one line per target: met or not, with
# the figure. A figure line: MEASURE program P UNIT baseline B UNIT ratio R  n N
# The targets: MEASURE|kind|limit|least n, kind "ratio" (program / baseline), "extra-mb"
# (program - baseline, MiB shown as MB of 10^6 bytes), "extra-mib" (program - baseline in MiB),
# "ms" (the program's own time) or "mb" (the program's own size, MB of 10^6 bytes).
BEGIN {
  FS = "\n"
  split("sync_pos, 1000 pending sales|ratio|1.15|15;" \
        "get_pos_products, 10000 products|ratio|1.15|15;" \
        "api_request GET, from the cache|ratio|1.5|15;" \
        "api_request GET, online|ratio|1.3|15;" \
        "queue_pos_sale, 1000 held|ratio|1.5|15;" \
        "get_local_sales, 36500 sent and 10 held|ratio|1.2|15;" \
        "bytes on disk after a sign-in prunes 200 MB|mb|5|3;" \
        "start-up to the painted sign-in screen|ratio|1.10|21;" \
        "process tree resident memory, 3 s after|extra-mb|15|21;" \
        "point of sale open, 10000 products|ms|1000|15;" \
        "point of sale timer gap, 10000 products|ms|50|5;" \
        "point of sale timer gap, read again, 10000|ms|50|5;" \
        "point of sale code to cart at opening, 10000|ms|100|15;" \
        "point of sale code to cart, 10000 products|ms|100|15;" \
        "point of sale key press, 10000 products|ms|16|15;" \
        "point of sale open, year against a first day|ratio|1.2|15;" \
        "point of sale open, year: longest page task|ms|50|15;" \
        "sync screen open, year against a first day|ratio|1.2|15;" \
        "sync screen open, year: longest page task|ms|50|15;" \
        "sale saved, year against a first day|ratio|1.2|15;" \
        "list drawn, 10000 rows|ms|1000|15;" \
        "inline wait for the file's check, 200 MB|ms|0|15;" \
        "memory growth, last 500 of 1000 changes|extra-mib|10|500", targets, ";")
}
/ program +[0-9.]+ .* baseline +[0-9.]+ .* ratio +[0-9.]+ +n [0-9]+$/ {
  line = $0
  measure = line
  sub(/ +program .*/, "", measure)
  n = split(line, word, / +/)
  for (i = 1; i <= n; i++) {
    if (word[i] == "program") program[measure] = word[i + 1]
    if (word[i] == "baseline") baseline[measure] = word[i + 1]
    if (word[i] == "n") runs[measure] = word[i + 1]
  }
  seen[measure] = 1
}
END {
  print ""
  print "targets:"
  missed = 0
  for (t = 1; t in targets; t++) {
    split(targets[t], f, "|")
    name = f[1]; kind = f[2]; limit = f[3] + 0; least = f[4] + 0
    if (!(name in seen)) {
      printf "  %-44s not measured\n", name
      missed++
      continue
    }
    p = program[name] + 0; b = baseline[name] + 0; r = runs[name] + 0
    if (kind == "ratio") {
      ratio = b > 0 ? p / b : 0
      ok = b > 0 && ratio <= limit && r >= least
      printf "  %-44s %-7s ratio %.2f (at most %.2f), n %d (at least %d)\n", name, ok ? "met" : "NOT met", ratio, limit, r, least
    } else if (kind == "ms") {
      ok = p <= limit && r >= least
      printf "  %-44s %-7s %.0f ms (at most %d ms), n %d (at least %d)\n", name, ok ? "met" : "NOT met", p, limit, r, least
    } else if (kind == "mb") {
      ok = p <= limit && r >= least
      printf "  %-44s %-7s %.1f MB (at most %d MB), n %d (at least %d)\n", name, ok ? "met" : "NOT met", p, limit, r, least
    } else if (kind == "extra-mib") {
      extra = p - b
      ok = extra <= limit && r >= least
      printf "  %-44s %-7s %+.1f MiB over the baseline (at most +%d MiB), n %d (at least %d)\n", name, ok ? "met" : "NOT met", extra, limit, r, least
    } else {
      extra = (p - b) * 1.048576
      ok = extra <= limit && r >= least
      printf "  %-44s %-7s %+.1f MB over the baseline (at most +%d MB), n %d (at least %d)\n", name, ok ? "met" : "NOT met", extra, limit, r, least
    }
    if (!ok) missed++
  }
  if (missed) printf "%d of the targets not met\n", missed
  else print "every target met"
}
