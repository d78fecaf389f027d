# Turns a program's --help text into its manual page (roff, man macros), so
# that the help stays the one text to write. Variables: name, section,
# version, date, see_also (manual pages, "name(1) other(1)"; may be empty).
# Run in the C locale: the help's UTF-8 is handled as bytes.
#
# What the help looks like, and what each part becomes:
#   "Usage : prog ARGS" and the lines below it     SYNOPSIS, one per line
#   the first paragraph                             also the NAME line
#   a paragraph of lines at the margin              a filled paragraph
#   "Title :" alone, at the margin, over indented   a subsection
#     lines
#   "  term   description" (two spaces or more),    a tagged item; the lines
#     or "  term" alone over a more indented line:  more indented that follow
#                                                   go on with its description
#   an indented line that starts with { [ or "      an example, as it is,
#     and the lines more indented that follow       until a line at the indent
#   other indented lines                            an indented paragraph

function escape(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    # A line that starts with "." or "'" would be a request.
    if (text ~ /^[.']/) text = "\\&" text
    return text
}

# Words in capitals (accented ones too) are the values the user gives:
# italic; options and the program's verbs: bold.
function word_font(word) {
    if (word ~ /^[A-Z]([A-Z0-9_]|\303[\200-\236])+$/) return "\\fI" escape(word) "\\fR"
    return "\\fB" escape(word) "\\fR"
}

function term(text,    words, n, i, out, word, tail) {
    n = split(text, words, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        word = words[i]
        tail = ""
        if (word == "|") {
            out = out " |"
            continue
        }
        if (word ~ /,$/) {
            tail = ","
            word = substr(word, 1, length(word) - 1)
        }
        if (word ~ /^\[.*\]$/) word = "[" word_font(substr(word, 2, length(word) - 2)) "]"
        else word = word_font(word)
        out = out (i > 1 ? " " : "") word tail
    }
    return out
}

function indent_of(line) {
    match(line, /^ */)
    return RLENGTH
}

function emit(text) { body[++lines] = text }

function close_block() {
    if (mode == "example") emit(".fi\n.RE")
    else if (mode == "indented") emit(".RE")
    mode = ""
}

# Lower case at the start, the way NAME lines read; the accented capitals
# that can start a French sentence by hand.
function lower_first(text) {
    if (substr(text, 1, 2) == "\303\211") return "\303\251" substr(text, 3)
    if (substr(text, 1, 2) == "\303\200") return "\303\240" substr(text, 3)
    return tolower(substr(text, 1, 1)) substr(text, 2)
}

{ input[++count] = $0 }

END {
    i = 1
    while (i <= count && (input[i] ~ /^Usage : / || (usages > 0 && input[i] ~ /^ +[^ ]/))) {
        line = input[i++]
        sub(/^Usage : +/, "", line)
        sub(/^ +/, "", line)
        usage[++usages] = line
    }
    while (i <= count && input[i] == "") i++

    # The first paragraph, up to its first full stop, is the NAME line.
    summary = ""
    for (j = i; j <= count && input[j] != ""; j++) summary = summary (summary == "" ? "" : " ") input[j]
    sub(/\. .*$/, "", summary)
    sub(/\.$/, "", summary)

    mode = ""
    paragraph = 1
    in_item = 0
    for (; i <= count; i++) {
        line = input[i]
        if (line == "") {
            close_block()
            in_item = 0
            paragraph = 1
            continue
        }
        at = indent_of(line)
        text = substr(line, at + 1)
        if (at == 0) {
            close_block()
            in_item = 0
            if (paragraph && line ~ /:$/ && i < count && indent_of(input[i + 1]) > 0) {
                title = line
                sub(/ *:$/, "", title)
                gsub(/"/, "\\(dq", title)
                emit(".SS \"" escape(title) "\"")
                paragraph = 0
                continue
            }
            if (paragraph) emit(".PP")
            paragraph = 0
            emit(escape(line))
            continue
        }
        paragraph = 0
        if (in_item && at > item_indent) {
            emit(escape(text))
            continue
        }
        in_item = 0
        if (mode == "example" && (at > block_indent || text ~ /^[{\["]/)) {
            emit(escape(substr(line, block_indent + 1)))
            continue
        }
        next_at = i < count && input[i + 1] != "" ? indent_of(input[i + 1]) : 0
        gap = match(text, /[^ ]  +[^ ]/)
        if (gap || (text !~ /^[{\["]/ && next_at > at && mode != "indented")) {
            close_block()
            emit(".TP")
            if (gap) {
                rest = substr(text, RSTART + 1)
                sub(/^ +/, "", rest)
                emit(term(substr(text, 1, RSTART)))
                emit(escape(rest))
            } else {
                emit(term(text))
            }
            in_item = 1
            item_indent = at
            continue
        }
        if (text ~ /^[{\["]/) {
            close_block()
            emit(".RS 2\n.nf")
            mode = "example"
            block_indent = at
            emit(escape(text))
            continue
        }
        if (mode != "indented") {
            close_block()
            emit(".RS 2")
            mode = "indented"
        }
        emit(escape(text))
    }
    close_block()

    print "'\\\" -*- coding: UTF-8 -*-"
    print ".TH \"" toupper(escape(name)) "\" " section " \"" date "\" \"Ondrelle " version "\"" \
          " \"Commandes utilisateur\""
    # French words with English hyphenation patterns would break wrongly.
    print ".nh"
    print ".SH NOM"
    print escape(name) " \\- " escape(lower_first(summary))
    print ".SH SYNOPSIS"
    for (k = 1; k <= usages; k++) {
        print term(usage[k])
        if (k < usages) print ".br"
    }
    print ".SH DESCRIPTION"
    for (k = 1; k <= lines; k++) print body[k]
    if (see_also != "") {
        print ".SH \"VOIR AUSSI\""
        n = split(see_also, pages, " ")
        for (k = 1; k <= n; k++) {
            page = pages[k]
            sub(/\(/, " (", page)
            split(page, parts, " ")
            print ".BR " escape(parts[1]) " " parts[2] (k < n ? "," : "")
        }
    }
}
