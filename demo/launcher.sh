#!/usr/bin/env bash
# Starts the phone's programs in a fresh demo root next to a local SIP server that knows the
# demo account, and prints each line-state change of the accounts; Ctrl-C stops them all.
#
#   launcher.sh <build directory>
#
# The phone needs its "eth0": its programs run in a network namespace of its own made by
# tests/support/netns-run (eth0 holds 127.0.1.1, where the SIP server listens), which needs
# root. The demo root is made under $TMPDIR (default /tmp) and kept. PHONE_DEMO_KAMAILIO names
# the SIP server program (default: kamailio).
#
# The web pages: the web host, started by spawn-fcgi, behind lighttpd on a loopback port of the
# namespace the launcher was started in, so that a browser on this machine reaches the address
# it prints. PHONE_DEMO_WEB_PLUGINS names the folder of the page plug-in libwebservlets.so
# (default: Common_Web/servlet of the build directory).
set -euo pipefail

readonly SERVER_ADDRESS=127.0.1.1  # eth0 of netns-run
readonly SERVER_PORT=5060
readonly PHONE_SIP_PORT=5062  # the phone listens on every address: not the server's port
readonly ACCOUNT_INDEX=0

here=$(cd "$(dirname "$0")" && pwd)
if (($# != 1)); then
    echo "usage: launcher.sh <build directory>" >&2
    exit 2
fi

if [[ ${PHONE_TEST_NETNS:-} != 1 ]]; then
    if (($(id -u) != 0)); then
        echo "the demo runs the phone in a network namespace of its own, which needs root:" \
            "sudo $here/launcher.sh $1" >&2
        exit 1
    fi
    if ! unshare --net true 2>/dev/null; then
        echo "the demo needs a network namespace, and none can be made here (unshare --net fails)" >&2
        exit 1
    fi
    # The namespace the launcher was started in, for the web pages' front server.
    exec {start_netns}</proc/self/ns/net
    export PHONE_DEMO_START_NETNS=$start_netns
    exec "$here/../tests/support/netns-run" "$here/launcher.sh" "$1"
fi

build_dir=$(cd "$1" && pwd)

# The value of `key` in section [`section`] of the demo's account settings.
account_setting() {
    sed -n '/^\['"$1"'\]/,/^\[/{s/^'"$2"'=//p}' "$here/account.ini" | head -n 1
}
# Checks the user and password of a section of the demo's account settings.
check_account() {
    if [[ ! $2 =~ ^[A-Za-z0-9._-]{1,32}$ ]]; then
        echo "demo/account.ini: [$1] user must be 1 to 32 digits, letters, \".\", \"_\" or \"-\"" >&2
        exit 1
    fi
    if [[ ! $3 =~ ^[^[:space:]\;#\"\'\\\`$]{1,99}$ ]]; then
        echo "demo/account.ini: [$1] password must be 1 to 99 characters without blanks and none of ; # \" ' \\ \` \$" >&2
        exit 1
    fi
}
user=$(account_setting account user)
password=$(account_setting account password)
check_account account "$user" "$password"
# The second account, for baresip, which the phone can call.
peer_user=$(account_setting peer user)
peer_password=$(account_setting peer password)
check_account peer "$peer_user" "$peer_password"

root=$(mktemp -d "${TMPDIR:-/tmp}/phone-demo-XXXXXX")
cp -a "$here/root-template/." "$root/"
find "$root" -name .keep -delete
# The SIP program's resolver reads the root's /etc/resolv.conf: the demo asks the host's servers.
if [[ -r /etc/resolv.conf ]]; then cp /etc/resolv.conf "$root/etc/resolv.conf"; fi
mkdir -p "$root/tmp/log" "$root/run"
export PHONE_ROOT=$root
# The programs' runtime folder (Qt's, for one) lies in the demo root too.
mkdir -m 0700 "$root/run/user"
export XDG_RUNTIME_DIR=$root/run/user
echo "demo root: $root"

cat >"$root/config/user/voip/sipAccount$ACCOUNT_INDEX.cfg" <<EOF
[account]
enable=1
DisplayName=$user
UserName=$user
AuthName=$user
password=$password
SIPListenPort=$PHONE_SIP_PORT
[sipserver1]
server=$SERVER_ADDRESS
port=$SERVER_PORT
expires=3600
transport=0
[Audio0]
enable=1
PayloadType=PCMU
rtpmap=0
priority=1
rate=8000
[Audio1]
enable=1
PayloadType=PCMA
rtpmap=8
priority=2
rate=8000
EOF
chmod 600 "$root/config/user/voip/sipAccount$ACCOUNT_INDEX.cfg"

# The programs started, and for each whether it was seen to end (its pid is then no longer ours).
names=() pids=() outputs=() ended=()
started() {
    names+=("$1") pids+=("$2") outputs+=("$3") ended+=("")
}
running() {
    local i
    for i in "${!pids[@]}"; do [[ -z ${ended[$i]} ]] && echo "${pids[$i]}"; done
}

# Stops what was started: SIGTERM, up to 5 s to end, then SIGKILL for the rest and their children.
stop_all() {
    trap - INT TERM EXIT
    echo "stopping"
    local pid i alive
    mapfile -t alive < <(running)
    for pid in "${alive[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for ((i = 0; i < 50; i++)); do
        mapfile -t alive < <(for pid in "${alive[@]}"; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done)
        ((${#alive[@]})) || break
        sleep 0.1
    done
    for pid in "${alive[@]}"; do
        # shellcheck disable=SC2046 # one pid a word
        kill -KILL "$pid" $(cat "/proc/$pid/task/$pid/children" 2>/dev/null) 2>/dev/null || true
    done
    wait 2>/dev/null || true
    echo "stopped; the demo root stays: $root"
}
trap stop_all EXIT
# Ctrl-C is how the demo ends: a clean stop, status 0.
trap 'stop_all; exit 0' INT
trap 'stop_all; exit 143' TERM

# kamailio on the server address with the demo account; without it one line says why, and the
# phone starts all the same.
start_sip_server() {
    local program=${PHONE_DEMO_KAMAILIO:-$(command -v kamailio || echo /usr/sbin/kamailio)}
    local control=${program%/*}/kamcmd
    local dir=$root/run/kamailio log=$root/tmp/log/kamailio.out
    local without="The phone starts without one."
    if [[ ! -x $program ]]; then
        echo "no SIP server: kamailio is not installed ($program); make deps installs it. $without"
        return
    fi
    mkdir -p "$dir"
    local ha1 peer_ha1
    ha1=$(printf '%s' "$user:$SERVER_ADDRESS:$password" | md5sum)
    peer_ha1=$(printf '%s' "$peer_user:$SERVER_ADDRESS:$peer_password" | md5sum)
    sed -e "s|@ADDRESS@|$SERVER_ADDRESS|g" -e "s|@PORT@|$SERVER_PORT|g" -e "s|@REALM@|$SERVER_ADDRESS|g" \
        -e "s|@USER@|$user|g" -e "s|@HA1@|${ha1%% *}|g" -e "s|@PEER_USER@|$peer_user|g" \
        -e "s|@PEER_HA1@|${peer_ha1%% *}|g" -e "s|@CONTROL@|$dir/ctl|g" \
        "$here/kamailio.cfg" >"$dir/kamailio.cfg"
    if ! "$program" -c -f "$dir/kamailio.cfg" >"$log" 2>&1; then
        echo "no SIP server: kamailio refuses demo/kamailio.cfg, see $log. $without"
        return
    fi
    "$program" -DD -E -f "$dir/kamailio.cfg" -P "$dir/kamailio.pid" -Y "$dir" -m 16 -M 4 >>"$log" 2>&1 &
    local pid=$! i
    started kamailio "$pid" "$log"
    for ((i = 0; i < 100; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" || true
            ended[-1]=1
            if grep -q "Address already in use" "$log"; then
                echo "no SIP server: port $SERVER_PORT of $SERVER_ADDRESS is taken; stop the program that" \
                    "listens there. $without"
            else
                echo "no SIP server: kamailio ended at its start, see $log. $without"
            fi
            return
        fi
        if "$control" -s "unix:$dir/ctl" core.uptime >/dev/null 2>&1; then
            echo "started the SIP server kamailio (pid $pid) on $SERVER_ADDRESS:$SERVER_PORT" \
                "with the account $user; its log: $log"
            return
        fi
        sleep 0.1
    done
    echo "the SIP server kamailio (pid $pid) does not answer yet (see $log)"
}
start_sip_server

# baresip as the second account, answering every call, without a sound device (a tone as its
# microphone, a file as its speaker); it registers at the SIP server. The launcher prints how to
# call it from the phone.
readonly PEER_SIP_PORT=5070
start_peer() {
    local program=${PHONE_DEMO_BARESIP:-$(command -v baresip || echo /usr/bin/baresip)}
    local modules=/usr/lib/baresip/modules dir=$root/run/baresip log=$root/tmp/log/baresip.out
    if [[ ! -x $program || ! -d $modules ]]; then
        echo "no second account: baresip is not installed ($program); make deps installs it"
        return
    fi
    mkdir -p "$dir"
    printf '%s\n' "sip_listen $SERVER_ADDRESS:$PEER_SIP_PORT" "net_interface $SERVER_ADDRESS" \
        "audio_player aufile,$dir/heard.wav" "audio_alert aufile,$dir/alert.wav" "audio_source ausine,440" "ausrc_srate 48000" "ausrc_channels 2" \
        "module_path $modules" "module g711.so" "module ausine.so" "module aufile.so" \
        "module_app account.so" "module_app menu.so" >"$dir/config"
    (
        umask 077
        printf '%s\n' "<sip:$peer_user@$SERVER_ADDRESS>;auth_user=$peer_user;auth_pass=$peer_password;answermode=auto;regint=3600" \
            >"$dir/accounts"
    )
    "$program" -f "$dir" -s >"$log" 2>&1 </dev/null &
    started baresip "$!" "$log"
    echo "started baresip (pid $!) as the second account $peer_user, answering every call; its output: $log"
    local phonectl=$build_dir/tools/phonectl/phonectl
    echo "call it from the phone:  PHONE_ROOT=$root $phonectl dial $peer_user"
    echo "end the call:            PHONE_ROOT=$root $phonectl hangup"
}
start_peer

readonly WEB_ADDRESS=127.0.0.1
readonly WEB_FIRST_PORT=8080 WEB_LAST_PORT=8099
readonly WEB_PAGE='/servlet?p=login&q=loginForm'

# The command prefix that runs a program in the namespace the launcher was started in (none
# when the launcher was started inside the demo's namespace).
start_netns=()
if [[ -n ${PHONE_DEMO_START_NETNS:-} ]]; then
    start_netns=(nsenter "--net=/proc/self/fd/$PHONE_DEMO_START_NETNS")
fi

# lighttpd on the first free port from WEB_FIRST_PORT in front of the web host's socket; prints
# the address of the pages once it runs, or why it does not.
start_front_server() {
    local socket=$1 program dir=$root/run/lighttpd log=$root/tmp/log/lighttpd.out port pid i
    program=$(command -v lighttpd || echo /usr/sbin/lighttpd)
    if [[ ! -x $program ]]; then
        echo "no web pages: lighttpd is not installed ($program); make deps installs it"
        return
    fi
    mkdir -p "$dir/htdocs"
    for ((port = WEB_FIRST_PORT; port <= WEB_LAST_PORT; port++)); do
        {
            printf '%s\n' "server.document-root = \"$dir/htdocs\"" "server.bind = \"$WEB_ADDRESS\"" \
                "server.port = $port" "server.errorlog = \"$dir/error.log\"" "server.modules = ( )"
            sed -e "s|@SOCKET@|$socket|g" "$here/../platform/outsiders/webhost/lighttpd.conf"
        } >"$dir/lighttpd.conf"
        : >"$dir/error.log"
        "${start_netns[@]}" "$program" -D -f "$dir/lighttpd.conf" >"$log" 2>&1 &
        pid=$!
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            grep -q "server started" "$dir/error.log" && break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            started lighttpd "$pid" "$log"
            echo "started lighttpd (pid $pid) on $WEB_ADDRESS:$port, its log: $dir/error.log"
            echo "web pages: http://$WEB_ADDRESS:$port$WEB_PAGE"
            return
        fi
        wait "$pid" || true
        grep -q "Address already in use" "$dir/error.log" "$log" || break
    done
    echo "no web pages: lighttpd did not start, see $dir/error.log and $log"
}

# The web host on a FastCGI socket that spawn-fcgi makes (owner only), then its front server.
start_web_host() {
    local program=$1 plugins=${PHONE_DEMO_WEB_PLUGINS:-$build_dir/Common_Web/servlet}
    local spawner socket=$root/run/webhost.sock output=$root/tmp/log/webhost.out i
    spawner=$(command -v spawn-fcgi || echo /usr/bin/spawn-fcgi)
    if [[ ! -x $spawner ]]; then
        echo "no web pages: spawn-fcgi is not installed ($spawner); make deps installs it"
        return
    fi
    if [[ ! -e $plugins/libwebservlets.so ]]; then
        echo "no web pages: the page plug-in is not built yet ($plugins/libwebservlets.so)"
        return
    fi
    LD_LIBRARY_PATH=$plugins${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
        "$spawner" -n -s "$socket" -M 0600 -- "$program" >"$output" 2>&1 &
    started webhost "$!" "$output"
    echo "started webhost (pid $!), its output: $output"
    for ((i = 0; i < 50; i++)); do
        [[ -S $socket ]] && break
        sleep 0.1
    done
    start_front_server "$socket"
}

prog_names=() prog_paths=() prog_args=()
while read -r name path rest; do
    [[ -z ${name:-} || $name == \#* ]] && continue
    if [[ -x $build_dir/$path ]]; then
        prog_names+=("$name") prog_paths+=("$build_dir/$path") prog_args+=("${rest:-}")
    else
        echo "$name is not built yet"
    fi
done <"$here/programs.txt"

phone_log=""
for i in "${!prog_names[@]}"; do
    if [[ ${prog_names[$i]} == webhost ]]; then
        start_web_host "${prog_paths[$i]}"
        continue
    fi
    output=$root/tmp/log/${prog_names[$i]}.out
    : >"$output"
    # shellcheck disable=SC2086 # arguments are split as written in programs.txt
    "${prog_paths[$i]}" ${prog_args[$i]} >"$output" 2>&1 &
    started "${prog_names[$i]}" "$!" "$output"
    echo "started ${prog_names[$i]} (pid $!), its output: $output"
    [[ ${prog_names[$i]} == sipua ]] && phone_log=$output
done
[[ -n $phone_log ]] || echo "no sipua: no line state to show"
echo "Ctrl-C stops the demo"

# What sipua logs about registration: the address of record, the granted expiry, a line state.
readonly LOGGED_AOR='\[([0-9]+)\] reg acc:.*<(sip:[^>]*)>'
readonly LOGGED_EXPIRES='\[([0-9]+)\] reg expire updated to \(([0-9]+)\)'
readonly LOGGED_STATE='\[([0-9]+)\] reg status changed to +\[\((LS_[A-Z_]+)\) -- \(-?[0-9]+\)\], reason=\[(.*)\]'
declare -A aor expires
# Prints a line-state change that sipua logged as one readable line.
describe() {
    local account state reason
    if [[ $1 =~ $LOGGED_AOR ]]; then
        aor[$((10#${BASH_REMATCH[1]}))]=${BASH_REMATCH[2]}
    elif [[ $1 =~ $LOGGED_EXPIRES ]]; then
        expires[$((10#${BASH_REMATCH[1]}))]=${BASH_REMATCH[2]}
    elif [[ $1 =~ $LOGGED_STATE ]]; then
        account=$((10#${BASH_REMATCH[1]})) state=${BASH_REMATCH[2]#LS_}
        reason=${BASH_REMATCH[3]//[^[:print:]]/?}  # the registrar's text: nothing the terminal obeys
        [[ $reason == NULL ]] && reason=""
        case $state in
            REGISTERED) state="registered as ${aor[$account]:-?} (expires ${expires[$account]:-?})" ;;
            REGISTER_FAIL) state="registration failed${reason:+: $reason}" ;;
            BE_UNREGISTERED) state=unregistered ;;
            DISABLE) state=disabled ;;
            *) state=${state,,} state=${state//_/ } ;;
        esac
        echo "account $account: $state"
    fi
}

# Reports once each started program that ended.
report_ended() {
    local i status
    for i in "${!pids[@]}"; do
        [[ -n ${ended[$i]} ]] && continue
        kill -0 "${pids[$i]}" 2>/dev/null && continue
        status=0
        wait "${pids[$i]}" || status=$?
        ended[i]=1
        echo "${names[$i]} ended with status $status; its output: ${outputs[$i]}"
    done
}

if [[ -n $phone_log ]]; then exec {phone_fd}<"$phone_log"; fi
partial=""
while :; do
    if [[ -n $phone_log ]]; then
        while IFS= read -r -u "$phone_fd" line; do
            describe "$partial$line"
            partial=""
        done
        partial+=$line
    fi
    report_ended
    sleep 0.2
done
