# The Debian packages the build, the tests and the programs need; installs the missing ones.
PACKAGES=(cmake g++ make pkg-config libsqlite3-dev qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev poppler-utils fonts-dejavu-core)

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
