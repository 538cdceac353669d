# Checks the key material of the stored-password codec: TESSARY_CODEC_KEY must
# be 50 hexadecimal digits and TESSARY_CODEC_MASK a byte value, and together
# they must announce a key of 1 to 11 characters (the 25 bytes hold at most 11,
# and a key under 32 characters keeps the container at AES-128).
# Included by the top-level CMakeLists.txt; also runs on its own:
#   cmake -DTESSARY_CODEC_KEY=... -DTESSARY_CODEC_MASK=... -P cmake/CheckCodecKey.cmake
string(LENGTH "${TESSARY_CODEC_KEY}" _codec_key_length)
if(NOT _codec_key_length EQUAL 50 OR NOT TESSARY_CODEC_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "TESSARY_CODEC_KEY must be 50 hexadecimal digits")
endif()
if(NOT TESSARY_CODEC_MASK MATCHES "^[0-9]+$" OR TESSARY_CODEC_MASK GREATER 255)
  message(FATAL_ERROR "TESSARY_CODEC_MASK must be a number from 0 to 255")
endif()
# The length sits in the low nibbles of the first two unmasked bytes, the
# first byte holding its low half.
string(SUBSTRING "${TESSARY_CODEC_KEY}" 0 2 _codec_b0)
string(SUBSTRING "${TESSARY_CODEC_KEY}" 2 2 _codec_b1)
math(EXPR _codec_len
     "((((0x${_codec_b1} ^ ${TESSARY_CODEC_MASK}) & 15) << 4) | ((0x${_codec_b0} ^ ${TESSARY_CODEC_MASK}) & 15))")
if(_codec_len LESS 1 OR _codec_len GREATER 11)
  message(FATAL_ERROR "TESSARY_CODEC_KEY with TESSARY_CODEC_MASK announces a key of "
                      "${_codec_len} characters; 1 to 11 are possible")
endif()
