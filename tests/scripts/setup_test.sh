#!/usr/bin/env bash
# scripts/setup against the packages of this machine, with apt-get replaced by a recorder:
# a machine that has everything gets no apt call, also not on the second run; a missing
# package is installed by its name alone, waiting for the package manager's lock.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$APT_CALLS"
STUB
chmod +x "$work/bin/apt-get"
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
export PATH="$work/bin:$PATH" APT_CALLS="$work/calls"

fail() { echo "FAIL: $*"; exit 1; }

# The packages the build needs are installed here (the build ran): two runs, no apt call.
: >"$APT_CALLS"
"$root/scripts/setup" || fail "first run failed"
"$root/scripts/setup" || fail "second run failed"
[ ! -s "$APT_CALLS" ] || fail "apt was called: $(cat "$APT_CALLS")"

# Every listed name is a package dpkg knows as installed, none a virtual name.
names=$(sed -n '/^packages=(/,/^)/p' "$root/scripts/setup" | sed '1d;$d')
# shellcheck disable=SC2086
statuses=$(dpkg-query -W -f='${Package} ${Status}\n' $names 2>/dev/null || true)
for p in $names; do
  grep -qx "$p install ok installed" <<<"$statuses" || fail "$p is not an installed package"
done

# A missing package: one update and one install of exactly that name, both waiting for the lock.
sed 's/^  xvfb /  kovrel-no-such-package xvfb /' "$root/scripts/setup" >"$work/setup"
chmod +x "$work/setup"
: >"$APT_CALLS"
"$work/setup" >/dev/null || fail "run with a missing package failed"
expected="-o DPkg::Lock::Timeout=900 update -q
-o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends kovrel-no-such-package"
[ "$(cat "$APT_CALLS")" = "$expected" ] || fail "unexpected apt calls: $(cat "$APT_CALLS")"
# A machine without the Russian locale: it is generated once, with no apt call when every
# package is there. The commands that would change the system are recorders here.
mkdir "$work/nolocale"
printf '#!/usr/bin/env bash\nprintf "C\\nC.utf8\\nPOSIX\\n"\n' >"$work/nolocale/locale"
for c in locale-gen sed tee; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$APT_CALLS"\n' "$c" >"$work/nolocale/$c"
done
chmod +x "$work/nolocale/"*
: >"$APT_CALLS"
PATH="$work/nolocale:$PATH" "$root/scripts/setup" >/dev/null || fail "run without the locale failed"
grep -q '^locale-gen' "$APT_CALLS" || fail "the locale was not generated: $(cat "$APT_CALLS")"
grep -q 'DPkg' "$APT_CALLS" && fail "apt was called for the locale: $(cat "$APT_CALLS")"
[ "$(grep -c '^locale-gen' "$APT_CALLS")" = 1 ] || fail "locale-gen ran more than once"
echo "PASS"
