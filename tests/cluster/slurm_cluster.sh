# A one-node Slurm cluster of its own for a test or a benchmark, sourced by bash: munged (a key
# of its own), slurmctld and slurmd on 127.0.0.1 with free ports, everything in one temporary
# folder. After `slurm_cluster_start NAME`: $work is that folder, SLURM_CONF is exported for the
# clients, and the daemons are stopped and the folder removed when the script exits, whatever
# happens (they also end with the script if it is killed). Exits 77, saying why, when Slurm or
# munge is missing or the script is not root; `fail MESSAGE` ends the script showing the logs.
set -euo pipefail

slurm_cluster_start() {
  slurm_cluster_name=$1
  for tool in munged slurmctld slurmd sbatch squeue sinfo setpriv python3; do
    command -v "$tool" >/dev/null ||
      { echo "SKIPPED: $tool is not installed (scripts/deps.sh test installs Slurm and munge)"; exit 77; }
  done
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: slurmd runs jobs as root only here; run as root (as CI does)"; exit 77; }

  work=$(mktemp -d)
  chmod 755 "$work"
  daemons=()
  trap slurm_cluster_stop EXIT
  trap 'exit 1' INT TERM
  mkdir -p "$work"/{munge,state,spool,log,jobs}
  head -c 1024 /dev/urandom >"$work/munge/key"
  chmod 700 "$work/munge"
  chmod 400 "$work/munge/key"
  local socket=$work/munge/socket
  slurm_cluster_daemon munged -F -f --key-file="$work/munge/key" --socket="$socket" \
    --pid-file="$work/munge/pid" --seed-file="$work/munge/seed" --log-file="$work/log/munged.log"
  wait_for 20 test -S "$socket" || fail "munged did not start"

  local ctld_port node_port host
  read -r ctld_port node_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
  host=$(hostname -s)
  export SLURM_CONF=$work/slurm.conf
  cat >"$SLURM_CONF" <<EOF
ClusterName=brisolatest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=2
NodeName=brisola NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=brisola Default=YES MaxTime=INFINITE State=UP
EOF
  slurm_cluster_daemon slurmctld -D -i
  slurm_cluster_daemon slurmd -D -N brisola
  wait_for 60 sh -c 'sinfo -h -o %t | grep -qx idle' || fail "the node did not come up"
}

slurm_cluster_stop() {
  local i pid
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do  # the last started first: munged stays to the end
    pid=${daemons[i]}
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  # A job of a test that failed midway (a task held with SIGSTOP, say) outlives the daemons:
  # its step and its processes carry this cluster's SLURM_CONF, by which they are found.
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    [ "$pid" != $$ ] && grep -qzx "SLURM_CONF=$work/slurm.conf" "/proc/$pid/environ" 2>/dev/null &&
      kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# A daemon that also ends when the script does, even if the script is killed.
slurm_cluster_daemon() {
  setpriv --pdeathsig TERM "$@" >>"$work/log/$1.out" 2>&1 &
  daemons+=($!)
}

fail() {
  echo "$slurm_cluster_name: $*" >&2
  for log in "$work"/log/*; do echo "== $log"; tail -n 30 "$log"; done >&2
  exit 1
}

wait_for() {  # SECONDS COMMAND...: until COMMAND succeeds
  local limit=$1
  shift
  for _ in $(seq $((limit * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

finished() { [ -z "$(squeue -h -j "$1" 2>/dev/null)" ]; }  # JOB: no task of it is left
