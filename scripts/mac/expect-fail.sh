# Sourced: expect_fail <what> <text> <command...> runs a check on a planted
# fault and passes only when the check fails saying <text>, so each check
# stays proven to catch what it is for.
expect_fail() {
  local what=$1 text=$2
  shift 2
  local said
  if said=$("$@" 2>&1); then
    printf '%s\n' "$said" >&2
    echo "mac-plant: the check passed on $what (above)" >&2
    return 1
  fi
  if ! grep -qF -- "$text" <<<"$said"; then
    printf '%s\n' "$said" >&2
    echo "mac-plant: the check failed on $what without saying \"$text\" (above)" >&2
    return 1
  fi
  echo "mac-plant: fails as it should on $what"
}
