#!/usr/bin/env bash
# Installs the Debian 12 packages Kelvora needs to build, test and run its demo site.
# Idempotent: it asks apt only when something is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-private-dev libwayland-dev qt6-serialport-dev qt6-image-formats-plugins qt6-qpa-plugins
    unixodbc-dev tdsodbc freetds-bin
    libmodbus-dev libpcsclite-dev libasound2-dev
    libgtest-dev librapidcheck-dev clang libclang-rt-14-dev
    python3 python3-tds python3-pyodbc python3-pymodbus python3-pycryptodome python3-pil
    pcscd vsmartcard-vpcd vsmartcard-vpicc
    socat xvfb xdotool imagemagick x11-utils iproute2 tesseract-ocr sox alsa-utils
    fonts-wine fonts-dejavu-core
    prometheus-node-exporter prometheus
    debhelper lintian systemd systemd-container locales cage xwayland grim qt6-wayland seatd
    clang-format clang-tidy black git
)

# The suite runs with the Turkish regional formats a site uses and, for the clock's test, a
# 12-hour one; glibc refuses a locale that was never generated.
locales=("tr_TR.UTF-8 UTF-8" "en_US.UTF-8 UTF-8")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

sudo=""
if [ "$(id -u)" != "0" ]; then
    sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    # Another apt run (an unattended upgrade, a second build) holds the lock for a while: wait for it.
    lock_wait=(-o DPkg::Lock::Timeout=600)
    $sudo apt-get "${lock_wait[@]}" update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock_wait[@]}" install -y -q "${missing[@]}"
fi

# Listed in /etc/locale.gen, so a later run of locale-gen (an upgrade of locales) keeps them.
ungenerated=()
for entry in "${locales[@]}"; do
    name="${entry%% *}"
    if ! locale -a | grep -qix "${name/UTF-8/utf8}"; then
        ungenerated+=("$entry")
    fi
done
if [ ${#ungenerated[@]} -gt 0 ]; then
    for entry in "${ungenerated[@]}"; do
        if ! grep -qx "$entry" /etc/locale.gen; then
            echo "$entry" | $sudo tee -a /etc/locale.gen >/dev/null
        fi
    done
    $sudo locale-gen
fi
