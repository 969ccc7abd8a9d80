# FreeDOS: booting it under qemu, headless, its names and the package the
# build makes for it; sourced by the FreeDOS rows and the package check.
#
# The boot floppy is FreeDOS kernel 2040 with FreeCOM 0.82 pl 3; it is
# test data kept outside the project (shared/freedos/README.md beside the
# checkout says where it comes from), found through KARVO_FREEDOS_IMAGE or
# in that folder and taken only with the sha256 below. Every boot runs
# under TCG: with KVM this kind of machine stalls after the shell's banner.
# The batch ends by powering the machine off through qemu's isa-debug-exit
# port, so a hang shows as a timeout, never as a run that passed.
# shellcheck shell=bash

freedos_sha256=2546c15c6cba5814f7a318b1ef4e24158504d73dd24ba6eb6133ffe87686a056
freedos_shared=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/shared/freedos
# mkfs.fat lives in sbin.
PATH=$PATH:/usr/sbin:/sbin
# mtools makes no long-name entries (FreeDOS reads none, and they take
# directory entries), and takes the hard disk's geometry as it is.
export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1

# The hard disk: one FAT16 partition from sector 63 to the end of 32
# cylinders of 16 heads and 63 sectors (16 MiB, the geometry qemu gives a
# disk of that size), which mtools reaches at its byte offset.
freedos_cylinders=32
freedos_partition=63
freedos_c="@@$((freedos_partition * 512))"

# find_freedos_image: the boot floppy that freedos_run boots, on standard
# output; where there is none, why, with status 1, and with status 2 where
# it is another file.
find_freedos_image() {
  local image=${KARVO_FREEDOS_IMAGE:-$freedos_shared/fd144.img}
  if [ ! -f "$image" ]; then
    echo "no FreeDOS boot floppy at $image (KARVO_FREEDOS_IMAGE names another)"
    return 1
  fi
  if [ "$(sha256sum <"$image" | cut -d' ' -f1)" != "$freedos_sha256" ]; then
    echo "$image is not the FreeDOS boot floppy the rows were made for (sha256 $freedos_sha256)"
    return 2
  fi
  echo "$image"
}

# dos_name NAME: NAME is a file name as the FreeDOS rows and package have
# them: 8.3, upper case, of letters, digits, _ and -.
dos_name() {
  [[ $1 =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]]
}

# freedos_package BUILD: the FreeDOS package of the DOS build BUILD,
# BUILD/karvo.zip, on standard output, made by cpack unless it is newer than
# every file of BUILD but those cpack writes itself, so that the FreeDOS
# rows and the package check take one package. Status 1 where cpack makes
# none.
freedos_package() {
  local build=$1 package=$1/karvo.zip newer
  if [ -f "$package" ]; then
    newer=$(find "$build" \( -path "$build/_CPack_Packages" -o \
      -path "$build/package-files" \) -prune -o -type f \
      -newer "$package" ! -name 'install_manifest*' -print -quit)
    [ -n "$newer" ] || { echo "$package"; return 0; }
  fi
  rm -f "$package"
  (cd "$build" && cpack >/dev/null) && [ -f "$package" ] && echo "$package"
}

# bytes N...: each N as one byte; le32 N: N as four, least significant
# first.
bytes() { printf '%b' "$(printf '\\x%02x' "$@")"; }
le32() { bytes $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) \
  $((($1 >> 24) & 255)); }

# freedos_hard_disk IMAGE: an empty hard disk, its partition formatted FAT16
# and marked active in the partition table.
freedos_hard_disk() {
  local image=$1 heads=16 sectors=63 cylinders=$freedos_cylinders total
  total=$((cylinders * heads * sectors))
  rm -f "$image"
  truncate -s $((total * 512)) "$image"
  mkfs.fat --offset=$freedos_partition -h $freedos_partition \
    -g $heads/$sectors -F 16 -s 4 -n KARVO --invariant "$image" \
    $(((total - freedos_partition) / 2)) >/dev/null
  # Active, from cylinder 0 head 1 sector 1, type 04h (FAT16 below 32 MiB),
  # to the last sector, in CHS; then the same in LBA.
  {
    bytes 0x80 1 1 0 4 $((heads - 1)) \
      $((sectors | (((cylinders - 1) >> 8) << 6))) $(((cylinders - 1) & 255))
    le32 $freedos_partition
    le32 $((total - freedos_partition))
  } | dd of="$image" bs=1 seek=446 conv=notrunc status=none
  printf '\x55\xaa' | dd of="$image" bs=1 seek=510 conv=notrunc status=none
}

# freedos_put FROM IMAGE: the files and folders of the directory FROM onto
# the FAT volume IMAGE (mtools' name, offset included), a file without
# write permission made read-only there. Every name must be one DOS has:
# 8.3 and upper case.
freedos_put() {
  local from=$1 image=$2 path name
  while IFS= read -r -d '' path; do
    name=${path##*/}
    if ! dos_name "$name"; then
      echo "freedos_run: ${path#"$from"/} is no DOS name (8.3, upper case)"
      return 1
    fi
  done < <(find "$from" -mindepth 1 -print0)
  while IFS= read -r -d '' path; do
    mcopy -s -m -i "$image" "$path" ::/ || return 1
  done < <(find "$from" -mindepth 1 -maxdepth 1 -print0)
  while IFS= read -r -d '' path; do
    mattrib -i "$image" +r "::/${path#"$from"/}" || return 1
  done < <(find "$from" -mindepth 1 -type f ! -perm -u=w -print0)
}

# freedos_take IMAGE TO: the files and folders of the FAT volume IMAGE into
# the empty directory TO, a read-only file without write permission.
freedos_take() {
  local image=$1 to=$2 line
  mkdir -p "$to"
  [ -z "$(mdir -b -i "$image" ::/ 2>/dev/null)" ] && return 0
  mcopy -s -n -m -i "$image" '::/*' "$to/" || return 1
  while IFS= read -r line; do
    [[ ${line%%::*} == *R* ]] && chmod a-w "$to/${line#*::/}"
  done < <(mattrib -/ -i "$image" '::/*')
  return 0
}

# The screen's text, a line of 80 characters for each of its 25 rows, from
# the 4000 bytes of character and colour of text page 0.
freedos_screen_text() {
  od -An -v -tu1 -w160 "$1" | awk '{ line = ""
    for (i = 1; i <= NF; i += 2) line = line sprintf("%c", $i < 32 ? 32 : $i)
    print line }'
}

# freedos_run DIR IMAGE [OPTION...]: one boot of FreeDOS under qemu, from
# the boot floppy IMAGE that find_freedos_image found. The files of
# DIR/C make drive C:, a hard disk, and the batch C:\RUN.BAT among them is
# run from C:\; when it ends, the machine is powered off and DIR/C holds the
# disk's files as the run left them. A file without write permission is
# read-only on the disk (ATTRIB +R), and a read-only one comes back without
# write permission.
#   b=none      drive B: without a disk in it;
#   b=KIB       drive B: a floppy of that size, 360, 720, 1200 or 1440,
#               with the files of DIR/B, which come back there too, and
#               the bytes it has free then in DIR/B.free;
#   b=KIB,ro    the same, write-protected;
#   timeout=S   the longest the boot may take, 120 s otherwise.
# Each critical-error prompt, "(A)bort, (I)gnore, (R)etry, (F)ail?", is
# answered Fail through the monitor's sendkey; DIR/prompts holds their
# count, DIR/screen.txt the last screen seen. Status 0 when the batch ran
# to its end, else 1 and a line that says why (a timeout, qemu's own
# failure, a disk that could not be made or read).
freedos_run() {
  local dir=$1 image=$2 option b="" b_kib="" b_ro="" limit=120
  shift 2
  for option in "$@"; do
    case $option in
      b=none) b=none ;;
      b=*,ro) b=floppy b_kib=${option#b=} b_kib=${b_kib%,ro} b_ro=,readonly=on ;;
      b=*) b=floppy b_kib=${option#b=} ;;
      timeout=*) limit=${option#timeout=} ;;
      *) echo "freedos_run: no option $option"; return 1 ;;
    esac
  done
  local work=$dir/qemu
  rm -rf "$work"
  mkdir -p "$work"

  # The boot floppy, a copy: its AUTOEXEC.BAT runs the batch and then the
  # power-off, A:\OFF.COM, which is `mov al,0; out 0F4h,al; jmp $`.
  cp "$image" "$work/a.img"
  chmod u+w "$work/a.img"
  printf '\xb0\x00\xe6\xf4\xeb\xfe' >"$work/OFF.COM"
  printf '@echo off\r\nC:\r\ncd \\\r\ncall C:\\RUN.BAT\r\nA:\\OFF.COM\r\n' \
    >"$work/AUTOEXEC.BAT"
  mcopy -o -i "$work/a.img" "$work/OFF.COM" "$work/AUTOEXEC.BAT" ::/ ||
    { echo "freedos_run: the boot floppy cannot be written"; return 1; }

  freedos_hard_disk "$work/c.img"
  mkdir -p "$dir/C"
  freedos_put "$dir/C" "$work/c.img$freedos_c" || return 1
  local drives=(-drive "file=$work/a.img,if=floppy,index=0,format=raw"
    -drive "file=$work/c.img,if=ide,index=0,format=raw")
  if [ "$b" = none ]; then
    drives+=(-drive "if=floppy,index=1")
  elif [ "$b" = floppy ]; then
    mformat -C -f "$b_kib" -i "$work/b.img" ::/ >/dev/null || return 1
    mkdir -p "$dir/B"
    freedos_put "$dir/B" "$work/b.img" || return 1
    drives+=(-drive "file=$work/b.img,if=floppy,index=1,format=raw$b_ro")
  fi

  # The monitor reads its commands from a FIFO this shell holds open for
  # reading too, so that a write never meets a closed pipe; a qemu that
  # stops reading it would leave the pipe full, so each write has a time
  # limit, and the polls end with the first that fails.
  mkfifo "$work/monitor"
  local monitor
  exec {monitor}<>"$work/monitor"
  timeout -k 5 "$limit" qemu-system-i386 -accel tcg -m 16 -display none \
    -no-reboot -boot a -nic none -serial none -parallel none "${drives[@]}" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 -monitor stdio \
    <"$work/monitor" >/dev/null 2>"$work/qemu.log" &
  local qemu=$! polls=0 prompts=0 answered="" shot row cursor text
  # The screen and the cursor (BIOS data at 450h: column, row) are saved in
  # turn into two files, and the one of the poll before is read, which the
  # monitor has finished writing.
  while kill -0 "$qemu" 2>/dev/null; do
    shot=$work/screen$((polls % 2))
    timeout 5 printf \
      'pmemsave 0xb8000 4000 "%s.bin"\npmemsave 0x450 2 "%s.cur"\n' \
      "$shot" "$shot" >&"$monitor" || break
    polls=$((polls + 1))
    sleep 0.2
    shot=$work/screen$((polls % 2))
    if [ ! -s "$shot.cur" ] || [ ! -s "$shot.bin" ]; then continue; fi
    read -r _ row < <(od -An -tu1 "$shot.cur")
    [ "${row:-}" ] || continue
    text=$(freedos_screen_text "$shot.bin")
    # A prompt waits where the cursor stands right after "(F)ail?" and the
    # screen is not the one last answered.
    cursor=$(sed -n "$((row + 1))p" <<<"$text")
    cursor=${cursor%"${cursor##*[! ]}"}
    if [[ $cursor == *"(F)ail?" ]] && [ "$text" != "$answered" ]; then
      timeout 5 printf 'sendkey f\n' >&"$monitor" || break
      answered=$text
      prompts=$((prompts + 1))
    fi
  done
  local status=0
  wait "$qemu" || status=$?
  exec {monitor}>&-
  echo "$prompts" >"$dir/prompts"
  shot=$work/screen0.bin
  [ "$work/screen1.bin" -nt "$shot" ] && shot=$work/screen1.bin
  [ -s "$shot" ] && freedos_screen_text "$shot" | sed 's/ *$//' >"$dir/screen.txt"
  # OFF.COM's 0 leaves qemu with status 1.
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "freedos_run: no power-off within $limit s"
    echo "  the last screen:"
    sed '/^$/d; s/^/    /' "$dir/screen.txt" 2>/dev/null | tail -n 8
    return 1
  elif [ "$status" != 1 ]; then
    echo "freedos_run: qemu ended with status $status: $(head -c 300 "$work/qemu.log")"
    return 1
  fi
  rm -rf "$dir/C"
  freedos_take "$work/c.img$freedos_c" "$dir/C" ||
    { echo "freedos_run: the hard disk cannot be read"; return 1; }
  if [ "$b" = floppy ]; then
    rm -rf "$dir/B"
    freedos_take "$work/b.img" "$dir/B" ||
      { echo "freedos_run: the floppy cannot be read"; return 1; }
    mdir -i "$work/b.img" ::/ 2>/dev/null |
      sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' ' >"$dir/B.free"
  fi
}
