# Makes the man pages of section 3 from the manual (docs/api.md), by pandoc:
# phonebk(3) from the manual's sections 1 to 3 with a list of the calls, and
# a page for each narrow call from its part of section 4, which covers both
# twins; the wide twin's page is a link to it.
#   cmake -DMANUAL=docs/api.md -DPANDOC=pandoc -DVERSION=1.0.0 -DOUT=man3 -P docs/man3.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${MANUAL}" manual)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

# The text from the end of `heading` up to the next heading of level 2 or 3.
function(part_after heading result)
  string(FIND "${manual}" "${heading}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${MANUAL}: no heading \"${heading}\"")
  endif()
  string(LENGTH "${heading}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${manual}" ${at} -1 rest)
  string(FIND "${rest}" "\n### " next3)
  string(FIND "${rest}" "\n## " next2)
  set(end ${next2})
  if(next3 GREATER -1 AND (end EQUAL -1 OR next3 LESS end))
    set(end ${next3})
  endif()
  string(SUBSTRING "${rest}" 0 ${end} part)
  set(${result} "${part}" PARENT_SCOPE)
endfunction()

# Writes NAME.3 from markdown through pandoc.
function(page name markdown)
  string(TOUPPER "${name}" title)
  set(source "${OUT}/${name}.3.md")
  file(WRITE "${source}" "---\ntitle: ${title}\nsection: 3\nheader: phonebk manual\nfooter: phonebk ${VERSION}\ndate:\n---\n\n${markdown}")
  execute_process(COMMAND "${PANDOC}" -s -f markdown-smart -t man "${source}" -o "${OUT}/${name}.3"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "pandoc could not make ${name}(3)")
  endif()
  file(REMOVE "${source}")
  # Table columns without pandoc's fixed widths: tbl then gives each text
  # block a share that fits the reader's line.
  file(READ "${OUT}/${name}.3" roff)
  string(REGEX REPLACE "lw\\([0-9.]+n\\)" "l" roff "${roff}")
  file(WRITE "${OUT}/${name}.3" "${roff}")
endfunction()

set(see_also "**phonebk**(3); the whole manual, with samples: /usr/share/doc/libphonebk-dev/api.md")
set(calls
    "4.1|PbCreatePhonebook|WPbCreatePhonebook|create a new phonebook file"
    "4.2|PbOpenPhonebook|WPbOpenPhonebook|open an existing phonebook file"
    "4.3|PbGetEntry|WPbGetEntry|read an entry by slot, or by name and number"
    "4.4|PbFreePBE|WPbFreePBE|release an entry that the library allocated"
    "4.5|PbAddEntry|WPbAddEntry|add an individual or a group"
    "4.6|PbRemoveEntry|WPbRemoveEntry|remove the entry of a slot"
    "4.7|PbModifyEntry|WPbModifyEntry|replace an entry by a new version"
    "4.8|PbAddToGroup|WPbAddToGroup|make an individual a member of a group"
    "4.9|PbRemoveFromGroup|WPbRemoveFromGroup|take an individual out of a group"
    "4.10|PbFindFirstOrNext|WPbFindFirstOrNext|walk the entries whose name matches a pattern"
    "4.11|PbFindFirstOrNext2|WPbFindFirstOrNext2|walk the entries whose name words match patterns")

set(list_of_calls "")
foreach(call IN LISTS calls)
  string(REPLACE "|" ";" call "${call}")
  list(GET call 0 number)
  list(GET call 1 narrow)
  list(GET call 2 wide)
  list(GET call 3 summary)
  part_after("### ${number} `${narrow}`, `${wide}`\n" part)
  # The two prototypes, one parameter a line; then the description.
  string(FIND "${part}" "```text\n" open)
  string(FIND "${part}" "\n```\n" close)
  math(EXPR open "${open} + 8")
  math(EXPR length "${close} - ${open}")
  string(SUBSTRING "${part}" ${open} ${length} prototypes)
  math(EXPR close "${close} + 5")
  string(SUBSTRING "${part}" ${close} -1 description)
  string(REGEX REPLACE " +" " " prototypes "${prototypes}")
  string(REPLACE " (" "(" prototypes "${prototypes}")
  string(REPLACE ", " ",\n    " prototypes "${prototypes}")
  string(REPLACE ");\n" ");\n\n" prototypes "${prototypes}")
  string(REGEX REPLACE "\\(([A-Z])" "(\n    \\1" prototypes "${prototypes}")
  page(${narrow} "# NAME\n\n${narrow}, ${wide} - ${summary}\n\n# SYNOPSIS\n\n```\n#include <phonebk/phonebk.h>\n\n${prototypes}\n```\n\nLink with `-lphonebk` (`pkg-config --cflags --libs phonebk`).\n\n# DESCRIPTION\n${description}\n\nA \"section\" named here is one of the manual (see below); **phonebk**(3) has its sections 1 to 3.\n\n# SEE ALSO\n\n${see_also}\n")
  file(CREATE_LINK ${narrow}.3 "${OUT}/${wide}.3" SYMBOLIC)
  string(APPEND list_of_calls "- **${narrow}**(3), **${wide}**(3): ${summary}\n")
endforeach()

# phonebk(3): the model, the rules and the codes, with their headings one
# level up and without their numbers.
string(FIND "${manual}" "\n## 1. The model\n" from)
string(FIND "${manual}" "\n## 4. The calls\n" to)
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${manual}" ${from} ${length} overview)
string(REGEX REPLACE "\n## [0-9]+\\. " "\n# " overview "${overview}")
page(phonebk "# NAME\n\nphonebk - a fax phonebook kept in one binary file: the C interface\n\n# SYNOPSIS\n\n```\n#include <phonebk/phonebk.h>\n\ncc host.c $(pkg-config --cflags --libs phonebk)\n```\n\n# DESCRIPTION\n\nThe library keeps a fax phonebook in one binary file and offers 22 calls, a narrow family (**Pb**...) over 8-bit text and a wide family (**WPb**...) over UTF-16 text. The header also has a C++ layer, *phonebk/phonebk.hpp*.\n${overview}\n# THE CALLS\n\n${list_of_calls}\n# SEE ALSO\n\nThe whole manual, with the search cursor, the window, sharing, limits, locale, threads, Windows, the C++ layer and hosts in other languages: /usr/share/doc/libphonebk-dev/api.md\n")
