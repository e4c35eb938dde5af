#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvora needs to build, test and run its demo site.
# Idempotent: it asks apt only when something is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-serialport-dev libqt6sql6-odbc qt6-image-formats-plugins qt6-qpa-plugins
    unixodbc-dev tdsodbc freetds-bin
    libmodbus-dev libpcsclite-dev
    libgtest-dev clang libclang-rt-14-dev
    python3 python3-tds python3-pyodbc python3-pymodbus python3-pycryptodome python3-pil
    pcscd vsmartcard-vpcd vsmartcard-vpicc
    socat xvfb xdotool imagemagick x11-utils
    fonts-wine fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" != "0" ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
# Another apt run (an unattended upgrade, a second build) holds the lock for a while: wait for it.
lock_wait=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock_wait[@]}" update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock_wait[@]}" install -y -q "${missing[@]}"
