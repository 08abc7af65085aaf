#!/bin/sh
# Checks of the example program that need several runs or its standard error.
#
#   nvo_translate_test.sh CASE NVO_TRANSLATE WRITE_MERGED_DICT PACKAGE_DESCRIPTION WORK_DIRECTORY
#
# Each case works in a fresh root WORK_DIRECTORY/CASE:
#   quiet_bridged         German to French prints nothing on standard error
#   quiet_neural          Spanish to English (rules and the toy neural model) likewise
#   keeps_packages        a package written into the root before is used, twice, and left as it was
#   damaged_neural_model  a damaged neural model still logs its error
#   real_package_unchanged  packages that the program did not write (one built by the package
#                         writer, one copied from a demo package) stay the same file by file
#                         and get none of the demo's sentence rules
set -u
case_name=$1
program=$2
write_merged_dict=$3
description=$4
root="$5/$case_name"
rm -rf "$root"

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

# Every entry under the directory, with the size, modification time and digest of each file.
snapshot() {
  (cd "$1" && find . | LC_ALL=C sort | while read -r entry; do
    if [ -f "$entry" ]; then
      echo "$entry $(stat -c '%s %y' -- "$entry") $(sha256sum <"$entry")"
    else
      echo "$entry"
    fi
  done)
}

# Runs the program on the root with the arguments; fails when it writes anything to standard error.
expect_quiet() {
  errors=$("$program" --root "$root" "$@" 2>&1 >/dev/null </dev/null)
  [ -z "$errors" ] || fail "standard error holds: $errors"
}

case $case_name in
  quiet_bridged)
    expect_quiet de fr 'Guten Morgen.'
    ;;
  quiet_neural)
    expect_quiet es en
    ;;
  keeps_packages)
    # The phrase decoder's Spanish-English package, with the per-direction files a package has.
    dictionary="$root/support/com.vorpex.nuvio.nl.translate/en_es___DEFAULT__/dict.en_es_25"
    mkdir -p "$root"
    { cat "$description"; printf 'file _from_en.bin\nfile _from_es.bin\nfile _update.bin\n'; } \
      >"$root/package.txt"
    "$write_merged_dict" "$root/package.txt" "$dictionary" >/dev/null || fail "cannot write the package"
    # The package's own files; the library adds the sentence rules of remote configuration beside.
    files=$(cd "$dictionary" && ls)
    # shellcheck disable=SC2086
    before=$(cd "$dictionary" && stat -c "%n %s %y" -- $files && sha256sum -- $files)
    for run in 1 2; do
      translation=$("$program" --root "$root" es en 'la casa blanca es grande' 2>/dev/null </dev/null)
      [ "$translation" = "the white house is big" ] ||
        fail "run $run gives '$translation', not the package's translation"
    done
    # shellcheck disable=SC2086
    after=$(cd "$dictionary" && stat -c "%n %s %y" -- $files && sha256sum -- $files)
    [ "$before" = "$after" ] || fail "the package changed: $before // $after"
    ;;
  real_package_unchanged)
    es_package=support/com.vorpex.nuvio.nl.translate/en_es___DEFAULT__/dict.en_es_25
    # A package built by the phrase-dictionary writer, in a root without sentence rules.
    real="$root/real"
    mkdir -p "$real"
    { cat "$description"; printf 'file _from_en.bin\nfile _from_es.bin\nfile _update.bin\n'; } \
      >"$root/package.txt"
    "$write_merged_dict" "$root/package.txt" "$real/$es_package" >/dev/null ||
      fail "cannot write the package"
    before=$(snapshot "$real/$es_package")
    translation=$("$program" --root "$real" es en 'Buenos días.' 2>/dev/null </dev/null)
    [ "$translation" != "Good morning." ] || fail "the demo's sentence rules reached the package"
    # Demo packages for other languages bring the program's rules resource into the root.
    "$program" --root "$real" de fr 'Guten Morgen.' >/dev/null 2>&1 </dev/null
    [ -d "$real/support/com.vorpex.nuvio.nl.translate/de_en___DEFAULT__" ] ||
      fail "no German demo package was written"
    translation=$("$program" --root "$real" es en 'Buenos días.' 2>/dev/null </dev/null)
    [ "$translation" != "Good morning." ] || fail "the demo's sentence rules reached the package"
    after=$(snapshot "$real/$es_package")
    [ "$before" = "$after" ] || fail "the built package changed: $before // $after"

    # A demo package copied into another root without the program's marker, and without the rule
    # files that the translator keeps beside a package.
    demo="$root/demo"
    translation=$("$program" --root "$demo" es en 'Buenos días.' 2>/dev/null </dev/null)
    [ "$translation" = "Good morning." ] || fail "the demo package gives '$translation'"
    copy="$root/copy"
    mkdir -p "$(dirname "$copy/$es_package")"
    cp -a "$demo/$es_package" "$copy/$es_package"
    rm -f "$copy/$es_package"/nvo_translate_demo_package "$copy/$es_package"/*rapid_response_* \
      "$copy/$es_package"/fallback_to_pb_*
    before=$(snapshot "$copy/$es_package")
    translation=$("$program" --root "$copy" es en 'Buenos días.' 2>/dev/null </dev/null)
    [ "$translation" != "Good morning." ] || fail "the demo's sentence rules reached the copy"
    after=$(snapshot "$copy/$es_package")
    [ "$before" = "$after" ] || fail "the copied package changed: $before // $after"
    # The program's own demo package keeps its rules.
    translation=$("$program" --root "$demo" es en 'Buenos días.' 2>/dev/null </dev/null)
    [ "$translation" = "Good morning." ] || fail "a second run on the demo gives '$translation'"
    ;;
  damaged_neural_model)
    "$program" --root "$root" es en 'el perro ve el gato' >/dev/null 2>&1 </dev/null
    model=$(find "$root/support" -name translation_model.pb)
    [ -n "$model" ] || fail "no neural model was written"
    printf 'damaged' >"$model"
    errors=$("$program" --root "$root" es en 'el perro ve el gato' 2>&1 >/dev/null </dev/null)
    echo "$errors" | grep -q "Failed to initialize V2 translator" ||
      fail "no error logged for the damaged model: $errors"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
