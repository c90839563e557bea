#!/bin/sh
# Scales a picture down to fit a width and a height, keeping its proportions:
#   imageScale.sh <source> <width> <height> <target> <most pixels>
# The paths are the phone's own (absolute, below PHONE_ROOT). The answer goes to
# /tmp/imageScale.out: 1 scaled, 2 the picture has more pixels than <most pixels>, 0 it could not
# be scaled (not a PNG, JPEG, GIF or BMP picture, bad arguments, ImageMagick missing). Callers run
# it under the named mutex "imageScaleOut", since every run answers through the same file.
root=${PHONE_ROOT%/}

# The answer of one scaling, as the function's status.
scale() {
  [ $# -eq 5 ] || return 0
  for path in "$1" "$4"; do
    case "$path" in /*) ;; *) return 0 ;; esac
  done
  for number in "$2" "$3" "$5"; do
    case "$number" in '' | *[!0-9]*) return 0 ;; esac
  done
  [ "$2" -ge 1 ] && [ "$3" -ge 1 ] || return 0
  command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1 || return 0
  source="$root$1"
  target="$root$4"
  [ -f "$source" ] || return 0
  # The picture's kind from its first bytes, so that ImageMagick reads it with that decoder only.
  case $(od -An -tx1 -N8 "$source" | tr -d ' \n') in
    89504e470d0a1a0a*) kind=PNG ;;
    ffd8ff*) kind=JPEG ;;
    47494638*) kind=GIF ;;
    424d*) kind=BMP ;;
    *) return 0 ;;
  esac
  size=$(identify -ping -format '%w %h' "$kind:${source}[0]" 2>/dev/null) || return 0
  width=${size% *}
  height=${size#* }
  for number in "$width" "$height"; do
    case "$number" in '' | *[!0-9]*) return 0 ;; esac
  done
  [ $((width * height)) -le "$5" ] || return 2
  if convert "$kind:${source}[0]" -resize "$2x$3>" "$kind:$target.scaling" 2>/dev/null &&
    mv -f "$target.scaling" "$target"; then
    return 1
  fi
  rm -f "$target.scaling"
  return 0
}

scale "$@"
printf '%s' "$?" > "$root/tmp/imageScale.out"
