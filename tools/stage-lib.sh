# Sourced by the scripts that time their stages.
# duration SECONDS: "42 s" or "3 min 05 s".
duration() {
  local s=$1
  if ((s >= 60)); then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# summary FILE: the stages of FILE (name, seconds, outcome a line, tab-separated) and their total.
stage_summary() {
  local file=$1 name seconds outcome total=0
  echo
  echo "==== stages"
  while IFS=$'\t' read -r name seconds outcome; do
    printf '  %-22s %12s  %s\n' "$name" "$(duration "$seconds")" "$outcome"
    total=$((total + seconds))
  done <"$file"
  printf '  %-22s %12s\n' "total" "$(duration "$total")"
}
