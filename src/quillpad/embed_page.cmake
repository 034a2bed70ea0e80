# Build step (cmake -P): writes the editor page from its template, putting
# into each "@SRI(<served path>)@" the sha384 integrity digest of the
# component file that the program embeds for that path.
#
#   -DTEMPLATE=<editor.html.in> -DOUT=<editor.html>
#   -DASSETS=<served path>=<file>|...  ("|" since ";" would split the
#   argument on the way through the build tool)
cmake_minimum_required(VERSION 3.25)

# Subresource integrity wants the digest in base64; file(SHA384) gives hex.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" n)
  math(EXPR rest "${n} % 6")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "hex_to_base64: ${n} hex digits are not whole 3-byte groups")
  endif()
  set(result "")
  set(i 0)
  while(i LESS n)
    string(SUBSTRING "${hex}" ${i} 6 group)
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 c)
      string(APPEND result "${c}")
    endforeach()
    math(EXPR i "${i} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(READ "${TEMPLATE}" page)
string(REPLACE "|" ";" assets "${ASSETS}")
foreach(entry IN LISTS assets)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} served)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 source)
  file(SHA384 "${source}" hex)
  hex_to_base64("${hex}" digest)
  string(REPLACE "@SRI(${served})@" "sha384-${digest}" page "${page}")
endforeach()

string(FIND "${page}" "@SRI(" left)
if(NOT left EQUAL -1)
  string(SUBSTRING "${page}" ${left} 60 what)
  message(FATAL_ERROR "${TEMPLATE}: no embedded file for ${what}")
endif()
file(WRITE "${OUT}.tmp" "${page}")
file(RENAME "${OUT}.tmp" "${OUT}")
