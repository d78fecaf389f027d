# Turns a program's --help text into its manual page (roff, man macros), so
# that the help stays the one text to write. Variables: name, section,
# version, date, see_also (manual pages, "name(1) other(1)"; may be empty).
#
# What the help looks like, and what each part becomes:
#   "Usage : prog ARGS" and the lines below it     SYNOPSIS, one per line
#   the first paragraph                             also the NAME line
#   a paragraph of lines at the margin              a filled paragraph
#   "Title :" alone, at the margin                  a subsection
#   "  term   description" (two spaces or more)     a tagged item; the lines
#       more indented that follow                   go on with its description
#   an indented line that starts with { [ or "      an example, as it is,
#       and the lines more indented that follow     until a line at the indent
#   other indented lines                            an indented paragraph

function escape(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    sub(/^[.']/, "\\\\&&", text)
    return text
}

# Words in capitals are the values the user gives: italic; options and the
# program's verbs: bold.
function term(text,    words, n, i, out, word, tail) {
    n = split(text, words, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        word = words[i]
        if (word == "|") { out = out " |"; continue }
        tail = ""
        if (word ~ /[,|]$/) { tail = substr(word, length(word)); word = substr(word, 1, length(word) - 1) }
        if (word ~ /^[A-Z][A-Z0-9_]+$/) word = "\\fI" escape(word) "\\fR"
        else if (word ~ /^\[.*\]$/) word = "[\\fI" escape(substr(word, 2, length(word) - 2)) "\\fR]"
        else word = "\\fB" escape(word) "\\fR"
        out = out (i > 1 ? " " : "") word tail
    }
    return out
}

function indent_of(line) {
    match(line, /^ */)
    return RLENGTH
}

function close_block() {
    if (mode == "example") body[++lines] = ".fi\n.RE"
    else if (mode == "indented") body[++lines] = ".RE"
    mode = ""
}

BEGIN {
    synopsis = 1
    paragraph = 0
    mode = ""
    description = ""
}

synopsis && /^Usage : / { sub(/^Usage : +/, ""); usage[++usages] = $0; next }
synopsis && usages > 0 && /^ +[^ ]/ { sub(/^ +/, ""); usage[++usages] = $0; next }
synopsis && /^$/ { next }
synopsis {
    synopsis = 0
    # The first paragraph, up to its first full stop, is the NAME line.
    first = 1
}

/^$/ { close_block(); paragraph = 1; first = 0; next }

{
    line = $0
    if (first) description = description (description == "" ? "" : " ") line
    at = indent_of(line)
    if (at == 0) {
        close_block()
        if (line ~ / :$/ || line ~ /[^ ]:$/) {
            title = line
            sub(/ *:$/, "", title)
            gsub(/"/, "\\(dq", title)
            body[++lines] = ".SS \"" escape(title) "\""
            paragraph = 0
            continue_item = 0
            next
        }
        if (paragraph || lines == 0) body[++lines] = ".PP"
        paragraph = 0
        body[++lines] = escape(line)
        continue_item = 0
        next
    }
    paragraph = 0
    text = substr(line, at + 1)
    if (continue_item && at > item_indent) { body[++lines] = escape(text); next }
    if (mode == "example" && (at > block_indent || text ~ /^[{\["]/)) {
        body[++lines] = escape(substr(line, block_indent + 1))
        next
    }
    if (match(text, /[^ ]  +[^ ]/)) {
        close_block()
        head = substr(text, 1, RSTART)
        rest = substr(text, RSTART + 1)
        sub(/^ +/, "", rest)
        body[++lines] = ".TP"
        body[++lines] = term(head)
        body[++lines] = escape(rest)
        continue_item = 1
        item_indent = at
        next
    }
    continue_item = 0
    if (text ~ /^[{\["]/) {
        close_block()
        body[++lines] = ".RS 2\n.nf"
        mode = "example"
        block_indent = at
        body[++lines] = escape(text)
        next
    }
    if (mode != "indented") {
        close_block()
        body[++lines] = ".RS 2"
        mode = "indented"
    }
    body[++lines] = escape(text)
}

END {
    close_block()
    summary = description
    sub(/\. .*$/, "", summary)
    sub(/\.$/, "", summary)
    # Lower case at the start, the way NAME lines read (the help's text is
    # UTF-8 bytes: its accented capitals by hand).
    if (substr(summary, 1, 2) == "\303\211") summary = "\303\251" substr(summary, 3)
    else if (substr(summary, 1, 2) == "\303\200") summary = "\303\240" substr(summary, 3)
    else summary = tolower(substr(summary, 1, 1)) substr(summary, 2)
    print "'\\\" -*- coding: UTF-8 -*-"
    print ".TH \"" toupper(escape(name)) "\" " section " \"" date "\" \"Ondrelle " version "\" \"Commandes utilisateur\""
    # French words with English hyphenation patterns would break wrongly.
    print ".nh"
    print ".SH NOM"
    print escape(name) " \\- " escape(summary)
    print ".SH SYNOPSIS"
    for (i = 1; i <= usages; i++) {
        print term(usage[i])
        if (i < usages) print ".br"
    }
    print ".SH DESCRIPTION"
    for (i = 1; i <= lines; i++) print body[i]
    if (see_also != "") {
        print ".SH \"VOIR AUSSI\""
        n = split(see_also, pages, " ")
        for (i = 1; i <= n; i++) {
            page = pages[i]
            sub(/\(/, " (", page)
            split(page, parts, " ")
            print ".BR " escape(parts[1]) " " parts[2] (i < n ? "," : "")
        }
    }
}
