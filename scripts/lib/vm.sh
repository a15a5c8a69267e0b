# The test machine: a QEMU guest running Debian's own kernel on a tiny
# initramfs, with the host's / mounted read-only (a tmpfs overlay makes it
# writable inside) and a writable share for results. It gives the tests a
# real V4L2 driver, vivid, which the host may lack. Source it after
# common.sh.
#
# Nothing is installed on the host but Debian packages: the kernel package
# that linux-image-amd64 depends on is downloaded and unpacked into
# ZENTRIK_VM_DIR, which keeps it for later runs.
#
#   ZENTRIK_VM_DIR     where the kernel and the initramfs are kept (default build/vm)
#   ZENTRIK_VM_ACCEL   kvm, tcg, or auto (default): KVM once a probe boot succeeded
#   ZENTRIK_VM_CPUS    virtual processors (default 2)
#   ZENTRIK_VM_MEMORY  guest memory (default 2G)

# make and gcc-12 build v4l2loopback against the guest kernel's headers;
# dmsetup and e2fsprogs make the disk the recording's stall test suspends;
# libcamera's cam, with its pipeline handlers and image processing modules,
# reads vimc as a user's own tools would.
ZENTRIK_VM_PACKAGES=(qemu-system-x86 busybox-static kmod xz-utils v4l-utils make gcc-12 dmsetup e2fsprogs
  libcamera0.0.3 libcamera-ipa libcamera-tools)
ZENTRIK_VM_DIR="${ZENTRIK_VM_DIR:-$ZENTRIK_ROOT/build/vm}"
# The modules the initramfs loads to reach the shares; modprobe adds what
# they depend on.
ZENTRIK_VM_BOOT_MODULES=(virtio_pci virtio_mmio 9pnet_virtio 9p overlay)
# Seconds udev may take over the devices found at boot (about 8 under
# emulation).
ZENTRIK_VM_UDEV_SETTLE=120
# One webcam at /dev/video0 and nothing else (vivid's defaults put a TV
# input and output, radio, SDR, metadata and touch nodes beside it).
ZENTRIK_VIVID_WEBCAM="n_devs=1 node_types=0x1 num_inputs=1 input_types=0x0"

# Refreshes the package lists, as root or through sudo without a password;
# otherwise leaves them as they are.
zentrik_vm_apt_update() {
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo apt-get update -qq
  fi
}

# The version of the kernel package linux-image-amd64 depends on, e.g.
# 6.1.0-59-amd64; refreshes the package lists once if they do not know it.
zentrik_vm_kernel_version() {
  local package
  package="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }')"
  if [ -z "$package" ]; then
    zentrik_vm_apt_update
    package="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }')"
  fi
  [ -n "$package" ] || return 1
  echo "${package#linux-image-}"
}

# Unpacks the kernel package into $ZENTRIK_VM_DIR/kernel-<version>, extracts
# the uncompressed vmlinux (it boots in half the time under emulation) and
# writes modules.dep, unless an earlier run did. Sets ZENTRIK_VM_RELEASE.
zentrik_vm_kernel() {
  local release
  if ! release="$(zentrik_vm_kernel_version)"; then
    # Offline: a kernel unpacked before will do.
    release="$(find "$ZENTRIK_VM_DIR" -maxdepth 2 -name ready -path '*/kernel-*' -printf '%h\n' 2>/dev/null |
      sed 's|.*/kernel-||' | sort -V | tail -n 1)"
    [ -n "$release" ] || zentrik_die "cannot find the package linux-image-amd64 depends on (apt-cache depends linux-image-amd64)"
    zentrik_say "no package lists: using the kernel $release unpacked before"
  fi
  ZENTRIK_VM_RELEASE="$release"
  local kernel="$ZENTRIK_VM_DIR/kernel-$release"
  [ -f "$kernel/ready" ] && return 0

  zentrik_say "preparing the test machine's kernel $release in $kernel"
  local work="$kernel.partial"
  rm -rf "$work"
  mkdir -p "$work/download"
  (cd "$work/download" && apt-get download -qq "linux-image-$release" 2>/dev/null) ||
    (zentrik_vm_apt_update && cd "$work/download" && apt-get download -qq "linux-image-$release") ||
    zentrik_die "apt-get download linux-image-$release failed"
  dpkg-deb -x "$work"/download/*.deb "$work/root" || zentrik_die "cannot unpack linux-image-$release"
  rm -rf "$work/download"

  # The bzImage wraps the kernel as an xz stream; the first one that unpacks
  # to an ELF file is it.
  local vmlinuz="$work/root/boot/vmlinuz-$release" offset
  for offset in $(LC_ALL=C grep -aboP '\xFD7zXZ\x00' "$vmlinuz" | cut -d: -f1); do
    # xz stops after the stream, so tail may end on a broken pipe.
    if { tail -c +$((offset + 1)) "$vmlinuz" || true; } | xz -dc --single-stream >"$work/vmlinux" 2>/dev/null &&
      [ "$(head -c 4 "$work/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ]; then
      break
    fi
    rm -f "$work/vmlinux"
  done
  [ -f "$work/vmlinux" ] || zentrik_die "cannot find the kernel image inside $vmlinuz"
  depmod -b "$work/root" "$release" || zentrik_die "depmod for $release failed"

  rm -rf "$kernel"
  mv "$work" "$kernel"
  touch "$kernel/ready"
}

# zentrik_vm_unpack <dir> <package...>: downloads the packages (refreshing
# the package lists once if they do not know them) and unpacks them into
# <dir>/root; nothing is installed.
zentrik_vm_unpack() {
  local dir="$1"
  shift
  mkdir -p "$dir/download"
  (cd "$dir/download" && apt-get download -qq "$@" 2>/dev/null) ||
    (zentrik_vm_apt_update && cd "$dir/download" && apt-get download -qq "$@") ||
    zentrik_die "apt-get download $* failed"
  local deb
  for deb in "$dir"/download/*.deb; do
    dpkg-deb -x "$deb" "$dir/root" || zentrik_die "cannot unpack $deb"
  done
  rm -rf "$dir/download"
}

# zentrik_vm_module_build <work> <name> <source dir> [make variables...]:
# builds the module <name> from <source dir> against the kernel's headers
# (linux-headers-<release>, unpacked into <work>/root with the packages the
# caller names), with the host's gcc-12 as Debian builds its kernel, and
# places it in the kernel's updates/ for modprobe.
zentrik_vm_module_build() {
  local work="$1" name="$2" source="$3"
  shift 3
  local kernel="$ZENTRIK_VM_DIR/kernel-$ZENTRIK_VM_RELEASE"
  local modules="$kernel/root/lib/modules/$ZENTRIK_VM_RELEASE"
  local headers="$work/root/usr/src/linux-headers-$ZENTRIK_VM_RELEASE"
  # The headers include their common part by its installed path.
  sed -i "s|include /usr/src/|include $work/root/usr/src/|" "$headers/Makefile"
  make -s -C "$headers" M="$source" "$@" modules >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; zentrik_die "building $name against linux-headers-$ZENTRIK_VM_RELEASE failed"; }
  mkdir -p "$modules/updates"
  cp "$source/$name.ko" "$modules/updates/$name.ko.partial"
  mv "$modules/updates/$name.ko.partial" "$modules/updates/$name.ko"
  depmod -b "$kernel/root" "$ZENTRIK_VM_RELEASE" || zentrik_die "depmod for $ZENTRIK_VM_RELEASE failed"
}

# The packages that build a module against ZENTRIK_VM_RELEASE's headers.
zentrik_vm_header_packages() {
  local abi="${ZENTRIK_VM_RELEASE%-*}"
  echo "linux-headers-$ZENTRIK_VM_RELEASE" "linux-headers-$abi-common" "linux-kbuild-$(echo "$abi" | cut -d. -f1-2)"
}

# Builds v4l2loopback for ZENTRIK_VM_RELEASE from Debian's source package
# (v4l2loopback-dkms), unless an earlier run did. An MJPEG webcam is then a
# loopback device that ffmpeg writes into.
zentrik_vm_loopback() {
  local kernel="$ZENTRIK_VM_DIR/kernel-$ZENTRIK_VM_RELEASE"
  [ -f "$kernel/root/lib/modules/$ZENTRIK_VM_RELEASE/updates/v4l2loopback.ko" ] && return 0

  zentrik_say "building v4l2loopback for the test machine's kernel $ZENTRIK_VM_RELEASE"
  local work="$kernel/loopback.partial"
  rm -rf "$work"
  # shellcheck disable=SC2046 # one word a package
  zentrik_vm_unpack "$work" v4l2loopback-dkms $(zentrik_vm_header_packages)
  local source
  source="$(find "$work/root/usr/src" -maxdepth 1 -name 'v4l2loopback-*' | head -n 1)"
  [ -n "$source" ] || zentrik_die "v4l2loopback-dkms holds no source under /usr/src"
  zentrik_vm_module_build "$work" v4l2loopback "$source"
  rm -rf "$work"
}

# Builds vimc, the kernel's virtual camera with a media controller (the
# pipeline a camera module on a board has: sensors, debayer, scaler), which
# Debian's kernel leaves out (CONFIG_VIDEO_VIMC is not set), unless an
# earlier run did. Its source is vimc's folder of linux-source-<series> at
# the kernel package's own version; the rest of the tarball is not unpacked.
# libcamera drives it through its vimc pipeline handler.
zentrik_vm_vimc() {
  local kernel="$ZENTRIK_VM_DIR/kernel-$ZENTRIK_VM_RELEASE"
  [ -f "$kernel/root/lib/modules/$ZENTRIK_VM_RELEASE/updates/vimc.ko" ] && return 0

  zentrik_say "building vimc for the test machine's kernel $ZENTRIK_VM_RELEASE"
  local work="$kernel/vimc.partial" series version
  series="$(echo "$ZENTRIK_VM_RELEASE" | cut -d. -f1-2)"
  version="$(apt-cache show --no-all-versions "linux-image-$ZENTRIK_VM_RELEASE" 2>/dev/null |
    awk '/^Version:/ { print $2; exit }')"
  [ -n "$version" ] || zentrik_die "cannot find the version of linux-image-$ZENTRIK_VM_RELEASE (apt-cache show)"
  rm -rf "$work"
  # shellcheck disable=SC2046 # one word a package
  zentrik_vm_unpack "$work" "linux-source-$series=$version" $(zentrik_vm_header_packages)
  local tarball="$work/root/usr/src/linux-source-$series.tar.xz" folder="drivers/media/test-drivers/vimc"
  [ -f "$tarball" ] || zentrik_die "linux-source-$series holds no $tarball"
  tar -xJf "$tarball" -C "$work" "linux-source-$series/$folder" ||
    zentrik_die "cannot unpack $folder from $tarball"
  rm -f "$tarball"
  zentrik_vm_module_build "$work" vimc "$work/linux-source-$series/$folder" CONFIG_VIDEO_VIMC=m
  rm -rf "$work"
}

# Builds the initramfs for ZENTRIK_VM_RELEASE: busybox, the boot modules and
# scripts/lib/vm-init. Rebuilt when vm-init changes.
zentrik_vm_initramfs() {
  local kernel="$ZENTRIK_VM_DIR/kernel-$ZENTRIK_VM_RELEASE"
  local init="$ZENTRIK_ROOT/scripts/lib/vm-init"
  ZENTRIK_VM_INITRAMFS="$kernel/initramfs.cpio.gz"
  [ -f "$ZENTRIK_VM_INITRAMFS" ] && [ "$ZENTRIK_VM_INITRAMFS" -nt "$init" ] && return 0

  local tree="$kernel/initramfs"
  rm -rf "$tree"
  mkdir -p "$tree"/{bin,dev,proc,sys,modules}
  cp /bin/busybox "$tree/bin/busybox"
  cp "$init" "$tree/init"
  chmod 755 "$tree/init"
  local module
  # modprobe lists each module after the ones it needs, some more than once.
  for module in $(modprobe -d "$kernel/root" -S "$ZENTRIK_VM_RELEASE" -a --show-depends \
    "${ZENTRIK_VM_BOOT_MODULES[@]}" | awk '$1 == "insmod" && !seen[$2]++ { print $2 }'); do
    cp "$module" "$tree/modules/"
    basename "$module" >>"$tree/modules/order"
  done
  [ -s "$tree/modules/order" ] || zentrik_die "modprobe found none of ${ZENTRIK_VM_BOOT_MODULES[*]} in $kernel"
  (cd "$tree" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$ZENTRIK_VM_INITRAMFS.partial" ||
    zentrik_die "cannot pack the initramfs"
  mv "$ZENTRIK_VM_INITRAMFS.partial" "$ZENTRIK_VM_INITRAMFS"
  rm -rf "$tree"
}

# Everything a boot needs: packages, kernel, the loopback and vimc modules,
# initramfs.
zentrik_vm_prepare() {
  zentrik_ensure_packages "${ZENTRIK_VM_PACKAGES[@]}"
  mkdir -p "$ZENTRIK_VM_DIR"
  zentrik_vm_kernel
  zentrik_vm_loopback
  zentrik_vm_vimc
  zentrik_vm_initramfs
}

# zentrik_vm_qemu_command <accel> <results dir> <mode>: sets ZENTRIK_VM_QEMU
# to the QEMU command line of one boot, the console not yet connected.
zentrik_vm_qemu_command() {
  local accel="$1" results="$2" mode="$3"
  local kernel="$ZENTRIK_VM_DIR/kernel-$ZENTRIK_VM_RELEASE" cpu=max
  [ "$accel" = kvm ] && cpu=host
  ZENTRIK_VM_QEMU=(
    qemu-system-x86_64 -machine q35,accel="$accel" -cpu "$cpu"
    -smp "${ZENTRIK_VM_CPUS:-2}" -m "${ZENTRIK_VM_MEMORY:-2G}"
    -nodefaults -no-user-config -no-reboot -display none
    -kernel "$kernel/vmlinux" -initrd "$ZENTRIK_VM_INITRAMFS"
    -append "console=ttyS0 quiet panic=-1 zentrik_mode=$mode"
    -virtfs local,path=/,mount_tag=zentrik_host,security_model=none,readonly=on,multidevs=remap
    -virtfs "local,path=$kernel/root/lib/modules/$ZENTRIK_VM_RELEASE,mount_tag=zentrik_modules,security_model=none,readonly=on"
    -virtfs "local,path=$results,mount_tag=zentrik_results,security_model=none"
  )
}

# The accelerator to boot with. /dev/kvm can be there and still fail (a nested
# KVM that stops the guest with "emulation failure", or hangs it), so KVM is
# used only once a probe boot under it came back; the answer is kept for this
# host, QEMU and kernel. Sets ZENTRIK_VM_ACCEL.
zentrik_vm_accel() {
  case "${ZENTRIK_VM_ACCEL:-auto}" in
    kvm | tcg) return 0 ;;
    auto) ;;
    *) zentrik_die "ZENTRIK_VM_ACCEL must be kvm, tcg or auto, not '$ZENTRIK_VM_ACCEL'" ;;
  esac
  ZENTRIK_VM_ACCEL=tcg
  [ -r /dev/kvm ] && [ -w /dev/kvm ] || return 0
  local key answer="$ZENTRIK_VM_DIR/kernel-$ZENTRIK_VM_RELEASE/kvm-probe"
  key="$(uname -r) $(qemu-system-x86_64 --version | head -n 1)"
  if [ -f "$answer" ] && [ "$(head -n 1 "$answer")" = "$key" ]; then
    ZENTRIK_VM_ACCEL="$(tail -n 1 "$answer")"
    return 0
  fi
  local probe
  probe="$(mktemp -d)"
  zentrik_vm_qemu_command kvm "$probe" probe
  # A working KVM reaches /init in about a second.
  if timeout -k 2 10 "${ZENTRIK_VM_QEMU[@]}" -serial stdio </dev/null 2>/dev/null |
    grep -q 'zentrik-vm: probe ok'; then
    ZENTRIK_VM_ACCEL=kvm
  else
    zentrik_say "KVM does not run the test machine here; using software emulation (TCG)"
  fi
  rm -rf "$probe"
  printf '%s\n%s\n' "$key" "$ZENTRIK_VM_ACCEL" >"$answer"
}

# zentrik_vm_run <mode> <command script>: boots once and runs the script as
# root inside: in command mode with the console on stdout, in shell mode as
# an interactive terminal (Ctrl-A X stops the machine). Returns the script's
# exit status, or 125 with the reason said when the machine did not get as
# far as running it.
#   ZENTRIK_VM_TIMEOUT  seconds before a command-mode boot is stopped (default none)
zentrik_vm_run() {
  local mode="$1" script="$2"
  zentrik_vm_accel
  local results
  results="$(mktemp -d "${TMPDIR:-/tmp}/zentrik-vm.XXXXXX")"
  chmod 755 "$results"
  mkdir "$results/out"
  cp "$script" "$results/command"
  zentrik_vm_qemu_command "$ZENTRIK_VM_ACCEL" "$results" "$mode"
  local status=0
  if [ "$mode" = shell ]; then
    "${ZENTRIK_VM_QEMU[@]}" -serial mon:stdio || status=$?
  elif [ -n "${ZENTRIK_VM_TIMEOUT:-}" ]; then
    timeout -k 5 "$ZENTRIK_VM_TIMEOUT" "${ZENTRIK_VM_QEMU[@]}" -serial stdio || status=$?
  else
    "${ZENTRIK_VM_QEMU[@]}" -serial stdio || status=$?
  fi
  # What the command left for the host.
  if [ -n "$(ls -A "$results/out" 2>/dev/null)" ]; then
    rm -rf "$ZENTRIK_VM_DIR/out"
    mv "$results/out" "$ZENTRIK_VM_DIR/out"
    zentrik_say "the files written to \$ZENTRIK_VM_OUT are in $ZENTRIK_VM_DIR/out"
  fi
  if [ -f "$results/status" ]; then
    status="$(cat "$results/status")"
    rm -rf "$results"
    return "$status"
  fi
  rm -rf "$results"
  if [ "$status" -eq 124 ]; then
    zentrik_say "the test machine was stopped after $ZENTRIK_VM_TIMEOUT s"
  else
    zentrik_say "the test machine did not run the command (QEMU's status $status; its messages are above)"
  fi
  return 125
}

# zentrik_vm_script <file> <directory> [--vivid PARAMS] -- <command...>:
# writes the script the guest runs: a plain environment, udev started, the
# directory, vivid loaded when asked, then the command.
zentrik_vm_script() {
  local file="$1" dir="$2"
  shift 2
  local vivid="" load_vivid=0
  if [ "${1:-}" = --vivid ]; then
    load_vivid=1 vivid="$2"
    shift 2
  fi
  [ "${1:-}" = -- ] && shift
  {
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'
    echo 'export HOME=/root LANG=C.UTF-8 TERM=${TERM:-linux} ZENTRIK_VM=1 XDG_RUNTIME_DIR=/run/user/0'
    echo 'export ZENTRIK_VM_OUT=/run/zentrik-vm/out'
    echo 'mkdir -p -m 700 "$XDG_RUNTIME_DIR"'
    printf 'export QT_QPA_PLATFORM=%q\n' "${QT_QPA_PLATFORM:-offscreen}"
    # Under emulation (TCG) "rep movsb" runs a byte at a time, ten times
    # slower than the vector copy glibc uses for large blocks: memcpy and
    # memset would cost what they never cost on hardware, and skew every
    # figure. The thresholds keep glibc on its vector loops.
    echo 'if grep -q "QEMU TCG" /proc/cpuinfo; then'
    echo '  export GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=2147483647:glibc.cpu.x86_rep_stosb_threshold=2147483647'
    echo 'fi'
    local name
    # The caller's own settings (ZENTRIK_*) reach the tests inside.
    for name in $(compgen -e | grep '^ZENTRIK_' | grep -v '^ZENTRIK_VM'); do
      printf 'export %s=%q\n' "$name" "${!name}"
    done
    # udev, as a booted machine has it: libcamera finds its cameras through
    # udev's database. systemd's tools refuse to act in a chroot unless told.
    echo 'export SYSTEMD_IGNORE_CHROOT=1'
    echo '/lib/systemd/systemd-udevd --daemon 2>/tmp/udevd.log ||'
    echo '  { cat /tmp/udevd.log >&2; echo "zentrik-vm: cannot start systemd-udevd" >&2; exit 1; }'
    echo 'udevadm trigger --action=add'
    printf 'udevadm settle --timeout=%d || { echo "zentrik-vm: udev did not settle within %d s" >&2; exit 1; }\n' \
      "$ZENTRIK_VM_UDEV_SETTLE" "$ZENTRIK_VM_UDEV_SETTLE"
    printf 'cd %q || exit 1\n' "$dir"
    if [ "$load_vivid" -eq 1 ]; then
      printf 'modprobe vivid %s || { echo "zentrik-vm: cannot load vivid" >&2; exit 1; }\n' "$vivid"
    fi
    if [ $# -eq 0 ]; then
      echo 'exec bash -i'
    else
      printf 'exec'
      printf ' %q' "$@"
      printf '\n'
    fi
  } >"$file"
}
