# SPDX-License-Identifier: MIT
# Builds the page murn-sweep writes from report.html, report.css and
# report.js: the style and the script go in place of the elements that load
# them, and the page is split where the sweep's document goes, into two C++
# raw strings (OUTPUT) that html_page.cpp includes.
#   cmake -DHTML=... -DCSS=... -DJS=... -DOUTPUT=... -P embed_page.cmake
foreach(input IN ITEMS HTML CSS JS OUTPUT)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "embed_page.cmake needs -D${input}=...")
    endif()
endforeach()
file(READ "${HTML}" page)
file(READ "${CSS}" style)
file(READ "${JS}" script)

function(replace_once marker replacement)
    string(FIND "${page}" "${marker}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${HTML} has no '${marker}' line: the page cannot be assembled")
    endif()
    string(REPLACE "${marker}" "${replacement}" replaced "${page}")
    set(page "${replaced}" PARENT_SCOPE)
endfunction()
replace_once("<link rel=\"stylesheet\" href=\"report.css\">\n" "<style>\n${style}</style>\n")
replace_once("<script src=\"report.js\"></script>\n" "<script>\n${script}</script>\n")

set(document_element "<script type=\"application/json\" id=\"sweep-data\">")
string(FIND "${page}" "${document_element}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${HTML} has no '${document_element}' element for the sweep's document")
endif()
string(LENGTH "${document_element}" length)
math(EXPR split "${at} + ${length}")
string(SUBSTRING "${page}" 0 ${split} page_start)
string(SUBSTRING "${page}" ${split} -1 page_end)

set(delimiter "murn_page")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "the page holds ')${delimiter}\"', which would end its raw string early")
endif()
file(WRITE "${OUTPUT}.new"
    "// Generated from report.html, report.css and report.js by embed_page.cmake.\n"
    "constexpr std::string_view page_start = R\"${delimiter}(${page_start})${delimiter}\";\n"
    "constexpr std::string_view page_end = R\"${delimiter}(${page_end})${delimiter}\";\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
