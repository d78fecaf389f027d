#!/bin/bash
# The manual page maker on a help with every shape it knows, and with the
# characters roff would otherwise take for its own: a line that starts with
# "." or "'", backslashes, dashes, double quotes, accented capitals.
. "$(dirname "$0")/testing.sh"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/essai" <<'PROGRAM'
#!/bin/sh
cat <<'HELP'
Usage : essai [--vite] ENTRÉE
        essai --help | --version

Écrit ENTRÉE autrement. Deux phrases.
'guillemets' en tête, puis
.flv en tête de ligne, C:\chemin\fichier et "citation".

  --vite         va plus vite ;
                 sur deux lignes.
  long --terme ENTRÉE
                 un terme seul sur sa ligne.
  ENTRÉE         le fichier.

Exemples :
  {"a": 1,
   "b": [2, 3]}
  puis un paragraphe en retrait
  sur deux lignes.

Codes de sortie : 0 succès ; 2 usage incorrect.
HELP
PROGRAM
chmod +x "$dir/essai"
"$source/packaging/make-man-page.sh" "$dir/essai" 9.8.7 2001-02-03 "autre(1) encore(5)" "$dir/essai.1.gz"
check_man_page "$dir/essai.1.gz" essai "$("$dir/essai" --help)"

page=$(zcat "$dir/essai.1.gz")
grep -qxF '.TH "ESSAI" 1 "2001-02-03" "Ondrelle 9.8.7" "Commandes utilisateur"' <<<"$page" || fail ".TH line"
grep -qxF 'essai \- écrit ENTRÉE autrement' <<<"$page" || fail "NAME line: $(grep -A1 '^.SH NOM' <<<"$page")"
grep -qxF '\fBessai\fR [\fB\-\-vite\fR] \fIENTRÉE\fR' <<<"$page" || fail "SYNOPSIS line"
grep -qxF '.SS "Exemples"' <<<"$page" || fail "no subsection"
grep -qxF '\fBlong\fR \fB\-\-terme\fR \fIENTRÉE\fR' <<<"$page" || fail "term alone on its line"
grep -qxF '.BR autre (1),' <<<"$page" && grep -qxF '.BR encore (5)' <<<"$page" || fail "VOIR AUSSI"
rendered=$(zcat "$dir/essai.1.gz" | preconv -e UTF-8 | groff -man -Tutf8 -P-cbou 2>/dev/null)
# The paragraph is filled: its words on one line.
grep -qF "Deux phrases. 'guillemets' en tête, puis .flv en tête de ligne, C:\\chemin\\fichier et \"citation\"." \
    <<<"$(tr -s ' \n' '  ' <<<"$rendered")" || fail "roff characters: $rendered"
# The example keeps its lines and their indent.
grep -qE '^ +\{"a": 1,$' <<<"$rendered" && grep -qE '^ +  "b": \[2, 3\]\}$' <<<"$rendered" || fail "example"

finish
