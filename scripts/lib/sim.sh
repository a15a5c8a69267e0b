# Starting and stopping the simulated robot, for the scripts. Source it after
# common.sh.

# zentrik_start_sim <build dir> [zentrik-sim options...]: starts the simulator
# on free ports and sets ZENTRIK_SIM_PID, ZENTRIK_SIM_CONTROLLER (host:port),
# ZENTRIK_SIM_PORT and ZENTRIK_SIM_CAMERA (the stream's URL). The program is
# the build folder's, or ZENTRIK_SIM_PROGRAM when set (an installed one).
zentrik_start_sim() {
  local build="$1"
  shift
  local out
  out="$(mktemp)"
  "${ZENTRIK_SIM_PROGRAM:-$build/tools/zentrik-sim/zentrik-sim}" --controller-port 0 --camera-port 0 "$@" >"$out" &
  ZENTRIK_SIM_PID=$!
  local waited=0
  while ! grep -q '^camera ' "$out" 2>/dev/null; do
    if ! kill -0 "$ZENTRIK_SIM_PID" 2>/dev/null || [ $waited -ge 100 ]; then
      rm -f "$out"
      zentrik_die "the simulated robot did not start (see its message above)"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  ZENTRIK_SIM_CONTROLLER="$(awk '/^controller /{print $2}' "$out")"
  ZENTRIK_SIM_PORT="${ZENTRIK_SIM_CONTROLLER##*:}"
  ZENTRIK_SIM_CAMERA="$(awk '/^camera /{print $2}' "$out")"
  rm -f "$out"
}

zentrik_stop_sim() {
  if [ -n "${ZENTRIK_SIM_PID:-}" ]; then
    kill "$ZENTRIK_SIM_PID" 2>/dev/null || true
    wait "$ZENTRIK_SIM_PID" 2>/dev/null || true
    ZENTRIK_SIM_PID=
  fi
}
