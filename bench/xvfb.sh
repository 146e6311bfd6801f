# Sourced by the benchmarks that show a window: start_xvfb starts an Xvfb server
# (1280x1024x24) on a display it picks itself, exports DISPLAY and sets xserver to its
# process, which the caller ends.
start_xvfb() {
    local number display=""
    number=$(mktemp)
    # Xvfb writes the number of the display it took to the descriptor given.
    exec {displayfd}>"$number"
    Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xserver=$!
    exec {displayfd}>&-
    for _ in $(seq 100); do
        display=$(cat "$number")
        [ -n "$display" ] && break
        sleep 0.1
    done
    rm -f "$number"
    [ -n "$display" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$display"
}
