# Sourced by build.sh and test.sh: how many jobs to run at once, $AMORELLA_JOBS or one a
# core.
jobs=${AMORELLA_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "AMORELLA_JOBS must be a whole number above 0, not \"$jobs\"" >&2
    exit 2
fi
