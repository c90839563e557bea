#!/bin/sh
# Scales a picture: imageScale.sh <source> <width> <height> <target> <pixel limit>
# Writes its result into /tmp/imageScale.out: 1 scaled (or copied where ImageMagick is missing),
# 2 the source has more pixels than the limit, 3 it could not be read or written (or is not a
# PNG, JPEG, GIF or BMP picture by its first bytes: the decoder is named, never guessed).
# Paths are the system's logical ones, below PHONE_ROOT.
root=${PHONE_ROOT:-/}
root=${root%/}
result="$root/tmp/imageScale.out"

finish() {
    printf '%s' "$1" >"$result"
    exit 0
}

[ "$#" -eq 5 ] || finish 3
source="$root$1"
width=$2
height=$3
target="$root$4"
limit=$5
case "$width$height$limit" in *[!0-9]*) finish 3 ;; esac
[ -n "$width" ] && [ -n "$height" ] && [ -n "$limit" ] && [ -f "$source" ] || finish 3

magic=$(od -An -tx1 -N8 -- "$source" 2>/dev/null | tr -d ' \n')
case "$magic" in
    89504e470d0a1a0a) format=png ;;
    ffd8ff*) format=jpeg ;;
    474946383761* | 474946383961*) format=gif ;;
    424d*) format=bmp ;;
    *) finish 3 ;;
esac

if command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
    size=$(identify -format '%w %h\n' "$format:$source" 2>/dev/null | head -n 1) || finish 3
    set -- $size
    [ "$#" -eq 2 ] || finish 3
    [ $(($1 * $2)) -le "$limit" ] || finish 2
    convert "$format:$source" -resize "${width}x${height}!" "$target" 2>/dev/null || finish 3
else
    cp -- "$source" "$target" || finish 3
fi
finish 1
