# Writes the text of a data set for tools/vapsbuild: "dataset" (or the text of HEAD, a data
# set's text of its own), then section 0 with one record per level texture, then the text
# of BODY.
#   cmake -DOUT=<text> -DBODY=<text> -DTEXTURES=<name>=<file>,... [-DHEAD=<text>] -P DatasetText.cmake
# Each texture file holds the record as data-set lines (tools/texbuild --dataset).
if(HEAD)
  file(READ ${HEAD} head)
  file(WRITE ${OUT} "${head}\nsection 0\n")
else()
  file(WRITE ${OUT} "dataset\nsection 0\n")
endif()
string(REPLACE "," ";" textures "${TEXTURES}")
foreach(t ${textures})
  string(REPLACE "=" ";" pair ${t})
  list(GET pair 0 name)
  list(GET pair 1 path)
  file(READ ${path} lines)
  file(APPEND ${OUT} "record ${name}\n${lines}\n")
endforeach()
file(READ ${BODY} body)
file(APPEND ${OUT} "${body}")
