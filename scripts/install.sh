#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the built plug-ins for the current user, where Linux hosts look:
#   VST3        ~/.vst3/Fernwell.vst3
#   LV2         ~/.lv2/Fernwell.lv2
#   CLAP        ~/.clap/Fernwell.clap
#   Standalone  ~/.local/bin/fernwell  (and the renderer, ~/.local/bin/fernwell-render)
#   VST3 presets ~/.vst3/presets/Brisquel/Fernwell/ (the factory presets, for hosts' preset menus)
# `scripts/install.sh --uninstall` removes exactly these again, and the
# presets folders above the factory presets once they are empty; never the
# folders hosts and shells look in (~/.vst3, ~/.lv2, ~/.clap, ~/.local/bin).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
artefacts="$build/Source/Fernwell_artefacts/Release"

vst3_dest="$HOME/.vst3/Fernwell.vst3"
lv2_dest="$HOME/.lv2/Fernwell.lv2"
clap_dest="$HOME/.clap/Fernwell.clap"
bin_dir="$HOME/.local/bin"
standalone_dest="$bin_dir/fernwell"
render_dest="$bin_dir/fernwell-render"
vst3_presets="$build/vst3-presets"
vst3_presets_dest="$HOME/.vst3/presets/Brisquel/Fernwell"

if [ "${1:-}" = "--uninstall" ]; then
    rm -rf "$vst3_dest" "$lv2_dest"
    rm -f "$clap_dest" "$standalone_dest" "$render_dest"
    rm -rf "$vst3_presets_dest"
    # The company folder and presets/, once nothing else is in them.
    for folder in "$HOME/.vst3/presets/Brisquel" "$HOME/.vst3/presets"; do
        rmdir "$folder" 2> /dev/null || true
    done
    echo "Removed $vst3_dest, $lv2_dest, $clap_dest, $standalone_dest, $render_dest and $vst3_presets_dest"
    exit 0
fi

for required in "$artefacts/VST3/Fernwell.vst3" "$artefacts/LV2/Fernwell.lv2" "$artefacts/CLAP/Fernwell.clap" "$artefacts/Standalone/Fernwell" "$vst3_presets"; do
    [ -e "$required" ] || { echo "install.sh: $required is missing; run scripts/build.sh first" >&2; exit 1; }
done

mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap" "$bin_dir"
rm -rf "$vst3_dest" "$lv2_dest"
cp -R "$artefacts/VST3/Fernwell.vst3" "$vst3_dest"
cp -R "$artefacts/LV2/Fernwell.lv2" "$lv2_dest"
install -m 644 "$artefacts/CLAP/Fernwell.clap" "$clap_dest"
install -m 755 "$artefacts/Standalone/Fernwell" "$standalone_dest"
rm -rf "$vst3_presets_dest"
mkdir -p "$vst3_presets_dest"
cp "$vst3_presets"/*.vstpreset "$vst3_presets_dest/"

if [ -x "$build/Renderer/fernwell-render" ]; then
    install -m 755 "$build/Renderer/fernwell-render" "$render_dest"
fi

echo "Installed:"
echo "  VST3        $vst3_dest"
echo "  LV2         $lv2_dest"
echo "  CLAP        $clap_dest"
echo "  Standalone  $standalone_dest"
echo "  VST3 presets $vst3_presets_dest"
[ -e "$render_dest" ] && echo "  Renderer    $render_dest"
# Debian's ~/.profile puts ~/.local/bin on PATH at login when the folder
# exists then; root's .profile does not.
case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *)  if [ "$(id -u)" -ne 0 ] && grep -F '.local/bin' "$HOME/.profile" > /dev/null 2>&1; then
            echo "Note: $bin_dir is not on this shell's PATH yet; your ~/.profile adds it at your next login."
        else
            echo "Note: $bin_dir is not on your PATH; add it there to run 'fernwell' and 'fernwell-render' by name."
        fi ;;
esac
