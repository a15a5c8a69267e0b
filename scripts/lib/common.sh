# Shared by the scripts under scripts/: package checks and the build.
# Source it; it expects bash.

ZENTRIK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian packages the build needs.
ZENTRIK_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config help2man
  qt6-base-dev
  # zentrik-tune's chart, and the chart as SVG; Debian's Qt Charts package
  # needs Qt OpenGL's development files but does not depend on them.
  qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libjpeg62-turbo-dev
  # A Raspberry Pi's camera modules through libcamera, and the image
  # processing modules its pipelines load (vimc's, in the device stage).
  libcamera-dev libcamera-ipa
  # The camera tests' and benchmark's H.264 streams: ffmpeg encodes and
  # serves them, an RTSP server in Perl relays RTSP.
  ffmpeg librtsp-server-perl
  # jump_bench's RTSP camera: GStreamer's RTSP server and x264, from Python.
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  libbenchmark-dev
)

# What the arm64 stage needs besides (scripts/arm64): the cross compilers
# and what makes its arm64 root.
ZENTRIK_ARM64_PACKAGES=(crossbuild-essential-arm64 debootstrap dpkg-dev file)

zentrik_say() { printf '%s: %s\n' "$(basename "$0")" "$*" >&2; }
zentrik_die() { zentrik_say "$*"; exit 1; }

# Installs whichever of the given Debian packages are missing. As root it runs
# apt-get itself; otherwise through sudo when that works without a password
# prompt, or it says what to run and stops.
zentrik_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  command -v apt-get >/dev/null 2>&1 ||
    zentrik_die "missing packages ${missing[*]} and no apt-get here: install them by hand"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo=(sudo)
    else
      zentrik_die "missing packages ${missing[*]}; run: sudo apt-get install --no-install-recommends ${missing[*]}"
    fi
  fi
  zentrik_say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The package lists may be stale or absent on a fresh machine.
  "${sudo[@]}" apt-get update -qq ||
    zentrik_die "apt-get update failed: check the network and /etc/apt/sources.list"
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    zentrik_die "apt-get install ${missing[*]} failed"
}

# zentrik_build <build dir> [targets...]: configures the folder (once, or
# again when there are settings to apply: the cmake arguments in
# ZENTRIK_CMAKE_ARGS, and ZENTRIK_WARNINGS_AS_ERRORS=ON or OFF), then builds
# the targets, or everything when none are named.
zentrik_build() {
  local dir="$1"
  shift
  local settings=()
  # shellcheck disable=SC2206
  settings=(${ZENTRIK_CMAKE_ARGS:-})
  if [ -n "${ZENTRIK_WARNINGS_AS_ERRORS:-}" ]; then
    settings+=("-DZENTRIK_WARNINGS_AS_ERRORS=$ZENTRIK_WARNINGS_AS_ERRORS")
  fi
  if [ -n "${ZENTRIK_LINKER:-}" ]; then
    settings+=("-DZENTRIK_LINKER=$ZENTRIK_LINKER")
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ZENTRIK_ROOT" -B "$dir" -G Ninja "${settings[@]}" >/dev/null ||
      zentrik_die "configuring $dir failed"
  elif [ ${#settings[@]} -gt 0 ]; then
    cmake -S "$ZENTRIK_ROOT" -B "$dir" "${settings[@]}" >/dev/null ||
      zentrik_die "configuring $dir failed"
  fi
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$dir" --parallel "$(zentrik_jobs)" "${targets[@]}" ||
    zentrik_die "building $dir failed"
}

zentrik_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  # The machines have 2 cores and plenty of memory; more jobs only thrash.
  [ "$n" -gt 4 ] && n=4
  echo "$n"
}
