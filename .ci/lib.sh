# Shared by the CI steps: installs the Debian packages that are missing,
# through the tree's one set-up script.
ensure_packages() {
  bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh" --packages "$@"
}
