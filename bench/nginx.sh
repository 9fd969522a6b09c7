# shellcheck shell=bash
# Sourced by the benches that measure toolcatalog-site beside nginx serving the same folder: the
# tools they need, a free port, and nginx started the same way each time, its state and logs in a
# folder of the bench's own (nginx's workers run as nobody when started by root, so the bench's
# work folder must be readable by all: chmod 755).

# bench_work: makes the folder $work, readable by nginx's workers, and at exit stops the servers
# whose ids the bench puts in $pids and removes the folder.
bench_work() {
  work=$(mktemp -d)
  chmod 755 "$work"
  pids=()
  trap bench_end EXIT
}
bench_end() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}

# bench_tools NAME TOOL=PACKAGE...: installs each package whose tool is missing (NAME begins the
# message).
bench_tools() {
  local name=$1 missing=() entry
  shift
  for entry in "$@"; do
    command -v "${entry%%=*}" >/dev/null || missing+=("${entry#*=}")
  done
  ((${#missing[@]})) || return 0
  echo "$name: installing ${missing[*]}"
  local as_root=(sudo)
  [ "$(id -u)" -ne 0 ] || as_root=()
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}

# free_port: prints a port of 127.0.0.1 that nothing listens on; fails when fifty tries find none.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  echo "no free port on 127.0.0.1" >&2
  return 1
}

# nginx_config DIR PORT ROOT [CONNECTIONS [MAIN [HTTP [LISTEN]]]]: writes DIR/nginx.conf, serving
# ROOT on 127.0.0.1:PORT with a worker a processor, sendfile and an access log, CONNECTIONS a
# worker (1024); MAIN and HTTP are more directives for the main and http blocks, LISTEN more
# options of the listen directive.
nginx_config() {
  local dir=$1 port=$2 root=$3 connections=${4:-1024} main=${5:-} http=${6:-} listen=${7:-}
  mkdir -p "$dir"
  cat >"$dir/nginx.conf" <<CONF
worker_processes auto;${main:+
$main}
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections $connections; }
http {
  include /etc/nginx/mime.types;
  sendfile on;${http:+
  $http}
  access_log $dir/access.log;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server { listen 127.0.0.1:$port${listen:+ $listen}; root $root; index index.htm; }
}
CONF
}

# run_nginx DIR: becomes nginx in the foreground on DIR/nginx.conf, its start-up errors in
# DIR/start.log. Run it in the background (&) or in a subshell: it replaces the shell.
run_nginx() {
  exec /usr/sbin/nginx -c "$1/nginx.conf" -p "$1" -g 'daemon off;' 2>"$1/start.log"
}
