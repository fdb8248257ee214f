# debian-source: xz-utils
# liblzma's decoders for the .xz filter and ZIP method 95, from Debian's xz-utils source
# package, under the target name the Linux build gets from FindLibLZMA. The encoders and
# the threaded decoder are left out: nothing here writes .xz, and one thread decodes.
qelvo_debian_source(xz_dir xz-utils src/liblzma/api/lzma.h)
set(xz_lib ${xz_dir}/src/liblzma)
set(xz_srcs
  check/check check/crc32_fast check/crc32_table check/crc64_fast check/crc64_table check/sha256
  common/alone_decoder common/auto_decoder common/block_buffer_decoder common/block_decoder
  common/block_header_decoder common/block_util common/common common/easy_decoder_memusage common/file_info
  common/filter_buffer_decoder common/filter_common common/filter_decoder common/filter_flags_decoder
  common/index common/index_decoder common/index_hash common/lzip_decoder common/stream_buffer_decoder
  common/stream_decoder common/stream_flags_common common/stream_flags_decoder common/vli_decoder
  common/vli_size delta/delta_common delta/delta_decoder lz/lz_decoder lzma/lzma_decoder lzma/lzma2_decoder
  simple/simple_coder simple/simple_decoder simple/x86 simple/arm simple/armthumb simple/arm64 simple/ia64
  simple/powerpc simple/sparc)
list(TRANSFORM xz_srcs PREPEND ${xz_lib}/)
list(TRANSFORM xz_srcs APPEND .c)
add_library(lzma STATIC ${xz_srcs})
target_include_directories(lzma PRIVATE ${xz_dir}/src/common ${xz_lib}/common ${xz_lib}/check ${xz_lib}/lz
  ${xz_lib}/rangecoder ${xz_lib}/lzma ${xz_lib}/delta ${xz_lib}/simple)
target_include_directories(lzma SYSTEM PUBLIC ${xz_lib}/api)
target_compile_definitions(lzma PRIVATE HAVE_CHECK_CRC32 HAVE_CHECK_CRC64 HAVE_CHECK_SHA256 HAVE_DECODERS
  HAVE_DECODER_ARM HAVE_DECODER_ARMTHUMB HAVE_DECODER_ARM64 HAVE_DECODER_DELTA HAVE_DECODER_IA64
  HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_DECODER_POWERPC HAVE_DECODER_SPARC HAVE_DECODER_X86
  HAVE_LZIP_DECODER HAVE_STDBOOL_H HAVE__BOOL HAVE_STDINT_H HAVE_INTTYPES_H TUKLIB_SYMBOL_PREFIX=lzma_
  PACKAGE_NAME="XZ Utils" PACKAGE_BUGREPORT="" PACKAGE_URL="")
# Linked statically: the header must not declare the functions as a DLL's imports.
target_compile_definitions(lzma PUBLIC LZMA_API_STATIC)
target_compile_options(lzma PRIVATE -w)
add_library(LibLZMA::LibLZMA ALIAS lzma)
