# The pass phrase and the header offsets of the password file are settings the
# saver and the options program share. They are taken from this one place and
# written into one generated header, so both programs always agree.
#
# A password file written under other values cannot be read back: change them
# only for a fresh installation.

set(KOVA_CRYPT_PASSPHRASE "q7Rk2mWz9TxB4vLp8Nd" CACHE STRING
    "Pass phrase at the front of every key text: 19 printable ASCII characters, no blanks")
set(KOVA_COUNTER_OFFSETS "Mk4Tz8Rq" CACHE STRING
    "Base codes of the password file's header: 8 printable ASCII characters, no blanks")

function(kova_bytes_as_c_literal text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# Printable ASCII without the blank is 0x21..0x7E; CMake's regex has no byte
# classes, so test each character's code.
function(kova_check_printable name text length)
  string(LENGTH "${text}" n)
  if(NOT n EQUAL ${length})
    message(FATAL_ERROR "${name} must be exactly ${length} printable ASCII characters without blanks; it has ${n}.")
  endif()
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" hexlen)
  math(EXPR wanted "${length} * 2")
  if(NOT hexlen EQUAL wanted)
    message(FATAL_ERROR "${name} must hold ASCII characters only (one byte each).")
  endif()
  math(EXPR last "${length} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR code "0x${byte}")
    if(code LESS 33 OR code GREATER 126)
      message(FATAL_ERROR "${name}: character ${i} (code ${code}) is not a printable ASCII character other than the blank.")
    endif()
  endforeach()
endfunction()

kova_check_printable(KOVA_CRYPT_PASSPHRASE "${KOVA_CRYPT_PASSPHRASE}" 19)
kova_check_printable(KOVA_COUNTER_OFFSETS "${KOVA_COUNTER_OFFSETS}" 8)

kova_bytes_as_c_literal("${KOVA_CRYPT_PASSPHRASE}" KOVA_CRYPT_PASSPHRASE_C)
kova_bytes_as_c_literal("${KOVA_COUNTER_OFFSETS}" KOVA_COUNTER_OFFSETS_C)
set(KOVA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CipherSettings.h.in
               ${KOVA_GENERATED_DIR}/kova/CipherSettings.h @ONLY)
