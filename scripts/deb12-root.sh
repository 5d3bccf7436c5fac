# Sourced by the check-deb12 scripts: a fresh minimal Debian 12 root made with debootstrap, the
# kernel's file systems mounted into it while the script runs, and in_root to run a command
# there as root with a clean environment. Needs root and Debian's package archive.
# usage: . scripts/deb12-root.sh ROOT_FOLDER
[ "$(id -u)" -eq 0 ] || { echo "$(basename "$0"): needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
root="$1"
[ -x "$root/usr/bin/apt-get" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
# /sys with the control groups mounted below it, as the machine has them (slurmd needs them);
# a slave copy, so that unmounting it here never reaches the machine's own.
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
mount -t tmpfs tmpfs "$root/tmp"
trap 'umount "$root/tmp"; umount -R "$root/sys"; umount "$root/dev/pts" "$root/dev" "$root/proc"' EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "${@:2}" sh -c "$1"; }
