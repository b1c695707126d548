# Guest programs for the emulated R3000, compiled with Debian's mipsel cross
# compiler (installed for the target build; the host build needs it too),
# included by the top-level CMakeLists.txt.
#
#   corvane_add_guest_program(NAME OUTPUT_DIR DIR SOURCES source... [DEPENDS file...])
#     Builds DIR/NAME.elf from the shared entry tests/guest/crt0.S (calls
#     main, then spins at 0x80010008) and the sources, linked at 0x80010000 by
#     tests/guest/guest.ld, and its flat image DIR/NAME.bin, which loads at
#     0x80010000. Nothing clears .bss: programs set what they use.

find_program(CORVANE_GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(CORVANE_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
set(CORVANE_GUEST_RUNTIME ${CMAKE_SOURCE_DIR}/tests/guest)

function(corvane_add_guest_program name)
  cmake_parse_arguments(PARSE_ARGV 1 G "" "OUTPUT_DIR" "SOURCES;DEPENDS")
  if(NOT G_OUTPUT_DIR OR NOT G_SOURCES)
    message(FATAL_ERROR "corvane_add_guest_program(${name}): OUTPUT_DIR and SOURCES are needed")
  endif()
  set(werror)
  if(CORVANE_WERROR)
    set(werror -Werror)
  endif()
  add_custom_command(
    OUTPUT ${G_OUTPUT_DIR}/${name}.bin
    BYPRODUCTS ${G_OUTPUT_DIR}/${name}.elf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${G_OUTPUT_DIR}
    COMMAND ${CORVANE_GUEST_CC} -march=r3000 -mno-abicalls -fno-pic -msoft-float -nostdlib
            -ffreestanding -fno-tree-loop-distribute-patterns -O2 -G0 -static -no-pie
            -Wall -Wextra ${werror} -Wl,--build-id=none -Wl,-T,${CORVANE_GUEST_RUNTIME}/guest.ld
            ${CORVANE_GUEST_RUNTIME}/crt0.S ${G_SOURCES}
            -o ${G_OUTPUT_DIR}/${name}.elf
    COMMAND ${CORVANE_GUEST_OBJCOPY} -O binary ${G_OUTPUT_DIR}/${name}.elf ${G_OUTPUT_DIR}/${name}.bin
    DEPENDS ${CORVANE_GUEST_RUNTIME}/guest.ld ${CORVANE_GUEST_RUNTIME}/crt0.S ${G_SOURCES} ${G_DEPENDS}
    COMMENT "Building the guest program ${name} for the R3000"
    VERBATIM)
endfunction()
