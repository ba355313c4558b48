#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# No built binary names a shared library without its version. A program that
# dlopens "libfoo.so" finds it only where the -dev package is installed (that
# file is the link-time symlink); a user's machine has only "libfoo.so.N", so
# the load fails there, and for the web view that means an empty editor.
#
# Every ELF file under the given paths (files or bundle folders) is read for
# names of the form lib<name>.so[.<version>]; each name ending in ".so" fails.
# Names the dynamic linker needs (DT_NEEDED) are versioned by construction;
# this catches the names a program opens itself.
#
# Usage: versioned_library_names.sh <binary or folder>...

set -u
failures=0
binaries=0

elf_files_under()
{
    find "$1" -type f -print0 | while IFS= read -r -d '' file; do
        [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && printf '%s\n' "$file"
    done
}

for path in "$@"; do
    if [ ! -e "$path" ]; then
        echo "FAIL $path does not exist (build it first)"
        failures=$((failures + 1))
        continue
    fi

    found=$(elf_files_under "$path")

    if [ -z "$found" ]; then
        echo "FAIL $path holds no ELF binary"
        failures=$((failures + 1))
        continue
    fi

    while IFS= read -r binary; do
        binaries=$((binaries + 1))
        # grep -o takes the longest match at each place, so "libfoo.so.0"
        # comes out whole and only a name without a version ends in ".so".
        unversioned=$(grep -aoE 'lib[A-Za-z0-9_+-]+([.][A-Za-z0-9_+-]+)*[.]so([.][0-9]+)*' "$binary" \
                      | grep -E '[.]so$' | sort -u)
        versioned=$(grep -aoE 'lib[A-Za-z0-9_+-]+([.][A-Za-z0-9_+-]+)*[.]so([.][0-9]+)+' "$binary" | sort -u | tr '\n' ' ')

        if [ -n "$unversioned" ]; then
            echo "FAIL $binary names libraries without a version: $(echo $unversioned)"
            failures=$((failures + 1))
        else
            echo "PASS $binary: ${versioned:-no library names}"
        fi
    done <<< "$found"
done

echo "$binaries binaries read"
exit $((failures > 0))
