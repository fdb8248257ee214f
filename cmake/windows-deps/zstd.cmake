# debian-source: libzstd
# libzstd's decoder for the .zst filter and ZIP method 93, from Debian's libzstd source
# package, under the target name the Linux build gets from pkg-config. Single-threaded,
# without the legacy formats and the amd64 assembly (written for ELF and Mach-O).
qelvo_debian_source(zstd_dir libzstd lib/zstd.h)
set(zstd_srcs common/debug common/entropy_common common/error_private common/fse_decompress common/xxhash
  common/zstd_common decompress/huf_decompress decompress/zstd_ddict decompress/zstd_decompress
  decompress/zstd_decompress_block)
list(TRANSFORM zstd_srcs PREPEND ${zstd_dir}/lib/)
list(TRANSFORM zstd_srcs APPEND .c)
add_library(zstd STATIC ${zstd_srcs})
target_compile_definitions(zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0 XXH_NAMESPACE=ZSTD_)
target_compile_options(zstd PRIVATE -w)
set(zstd_include ${CMAKE_BINARY_DIR}/third_party/zstd-include)
configure_file(${zstd_dir}/lib/zstd.h ${zstd_include}/zstd.h COPYONLY)
configure_file(${zstd_dir}/lib/zstd_errors.h ${zstd_include}/zstd_errors.h COPYONLY)
target_include_directories(zstd SYSTEM PUBLIC ${zstd_include})
add_library(PkgConfig::ZSTD ALIAS zstd)
