#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Remakes the application icons from the page's botanical plate: the open
# rose, cut square and scaled to the sizes the desktop asks for. The PNGs are
# kept in the repository, so packaging needs no image tool and gives the same
# bytes every time; run this (ImageMagick) only when the plate changes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
plate="$here/../../WebUI/img/flora.png"
for size in 48 128 256; do
    convert "$plate" -crop 296x296+252+262 +repage -resize "${size}x${size}" -strip \
            -define png:exclude-chunks=date,time "PNG32:$here/fernwell-$size.png"
done
