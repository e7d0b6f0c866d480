# Copies Debian's node-domino into one script the page runner's engine loads:
# each file of its lib/ becomes a module function of a small CommonJS loader.
# Two steps change its code, each only so that it runs in our engine and
# hands us each finished script; nothing else of it is touched.
#
#   cmake -DDOMINO_DIR=... -DOUTPUT=... -P domino_copy.cmake

function(domino_replace file_text_var file from to)
  string(FIND "${${file_text_var}}" "${from}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "node-domino's ${file} no longer holds the text its copy step rewrites:\n${from}")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${${file_text_var}}")
  set(${file_text_var} "${replaced}" PARENT_SCOPE)
endfunction()

file(GLOB domino_files RELATIVE ${DOMINO_DIR}/lib ${DOMINO_DIR}/lib/*.js)
list(SORT domino_files)

set(bundle "// Made at build time from ${DOMINO_DIR}/lib by domino_copy.cmake.\n(function () {\nvar modules = Object.create(null);\n")
foreach(file ${domino_files})
  file(READ ${DOMINO_DIR}/lib/${file} text)
  if(file STREQUAL "cssparser.js")
    # Step 1: the engine has no legacy RegExp.lastMatch (the page runtime's
    # stand-in looks up the call stack, too slow for every token); exec's
    # match is the same text.
    domino_replace(text ${file}
      "            if (matcher.test(source)){\n                value = this.readCount(RegExp.lastMatch.length);"
      "            var match = matcher.exec(source);\n            if (match){\n                value = this.readCount(match[0].length);")
  elseif(file STREQUAL "HTMLParser.js")
    # Step 2: the parser's script end is a stub; it hands the finished script
    # element (and where in its input it ended) to the runner, which runs it
    # right there, inside the parse, as a browser does.
    domino_replace(text ${file}
      "    //var script = stack.top;\n    stack.pop();\n    parser = originalInsertionMode;\n    //script._prepare();\n    return;"
      "    var script = stack.top;\n    stack.pop();\n    parser = originalInsertionMode;\n    if (doc._scriptEnded) doc._scriptEnded(script, chars, nextchar, reentrant_invocations);\n    return;")
  endif()
  string(REGEX REPLACE "\\.js$" "" name ${file})
  string(APPEND bundle "modules['${name}'] = function (module, exports, require, global) {\n${text}\n};\n")
endforeach()
string(APPEND bundle "return modules;\n})\n")
file(WRITE ${OUTPUT} "${bundle}")
