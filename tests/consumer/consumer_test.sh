#!/usr/bin/env bash
# Builds the README's example (its CMakeLists.txt and its program, taken from README.md so
# that the two cannot drift apart) as a project of its own in WORK_DIR, with this project
# beside it as "marovell", then runs it over a fresh sample data set and checks what it
# prints: the Fee table read through the table component and the same figures through an
# SQL query. WORK_DIR is kept, so that a later run builds only what changed.
#
#   consumer_test.sh SOURCE_DIR MAKE_SAMPLE_DATA WORK_DIR [cmake configure arguments...]
set -euo pipefail
source_dir=$1
make_sample_data=$2
work=$3
shift 3

sample=$(mktemp -d /tmp/marovell-consumer.XXXXXX)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$work/src"

# The indented block that follows the line "<!-- example: NAME -->" in README.md.
extract() {
  awk -v mark="<!-- example: $1 -->" '
    $0 == mark { found = 1; next }
    found && !started && /^$/ { next }
    found && /^    / { started = 1; print substr($0, 5); next }
    found && started && /^$/ { print ""; next }
    found && started { exit }
  ' "$source_dir/README.md" > "$sample/$1"
  if [ ! -s "$sample/$1" ]; then
    echo "README.md has no example block $1" >&2
    exit 1
  fi
  # An unchanged file keeps its time, so that the build does not redo it.
  cmp -s "$sample/$1" "$work/src/$1" || cp "$sample/$1" "$work/src/$1"
}
extract CMakeLists.txt
extract fees.cpp
ln -sfn "$source_dir" "$work/src/marovell"

cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release "$@" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
# The engines come with the program: none is left from an earlier run.
rm -f "$work/build/bin/"lib*.so
cmake --build "$work/build" -j4 --target fees >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; exit 1; }

for engine in libwbtrv32.so libwssql32.so libwdbnm32.so libqueltc32.so; do
  if [ ! -f "$work/build/bin/$engine" ]; then
    echo "$engine was not built beside the program" >&2
    exit 1
  fi
done

"$make_sample_data" "$sample/data" --registry "$sample/hklm.reg" --sql-names "$sample/sqlnames.ini"
status=0
output=$(cd "$sample" && MAROVELL_HKLM="$sample/hklm.reg" "$work/build/bin/fees" 2>&1) || status=$?
echo "$output"
if [ "$status" -ne 0 ]; then
  echo "the program ended with status $status" >&2
  exit 1
fi

table=$(sed -n 's/^Fee: \(.*\)$/\1/p' <<<"$output")
sql=$(sed -n 's/^SQL: \(.*\)$/\1/p' <<<"$output")
if [ -z "$table" ] || [ "$table" != "$sql" ]; then
  echo "the table and the SQL query disagree" >&2
  exit 1
fi
# The sample data set: 9 matters with 3 fees each, and the invoice counter's header record;
# each fee is billed 10 less than its amount (375, 42.10 and 62.50).
if [ "$table" != "28 rows, 4046.40 billed" ]; then
  echo "unexpected figures: $table" >&2
  exit 1
fi
