# Sourced by scripts/build.sh and scripts/test.sh: how many jobs to build
# (and test) with, from --jobs N, --jobs=N or NPZ_JOBS, the number of
# processors by default.
#   take_jobs_option SCRIPT_NAME WORD...
# Sets `jobs`, and `other_words` to the words that are not --jobs, in their
# order; a value that is no whole number of 1 or more ends the script with 2.
take_jobs_option() {
  local name=$1
  shift
  jobs=${NPZ_JOBS:-}
  other_words=()
  while [ $# -gt 0 ]; do
    case $1 in
      --jobs) [ $# -ge 2 ] || { echo "$name: --jobs needs a number ($name --help)" >&2; exit 2; }
              jobs=$2; shift ;;
      --jobs=*) jobs=${1#--jobs=} ;;
      *) other_words+=("$1") ;;
    esac
    shift
  done
  jobs=${jobs:-$(nproc)}
  [[ $jobs =~ ^[1-9][0-9]*$ ]] ||
    { echo "$name: --jobs (or NPZ_JOBS) takes a whole number of 1 or more, not '$jobs'" >&2; exit 2; }
}
