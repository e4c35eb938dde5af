# The compile settings of Kelvora's own code, shared by the main project and the separate clang
# project that builds the libFuzzer targets (fuzz/), so both compile the same code the same way.
include_guard(GLOBAL)

option(KELVORA_WERROR "Treat warnings as errors" OFF)

# The warnings every target of the project compiles with, errors under KELVORA_WERROR.
add_library(kelvora_warnings INTERFACE)
if(MSVC)
    target_compile_options(kelvora_warnings INTERFACE /W4 $<$<BOOL:${KELVORA_WERROR}>:/WX>)
else()
    target_compile_options(kelvora_warnings INTERFACE -Wall -Wextra -Wpedantic
        $<$<BOOL:${KELVORA_WERROR}>:-Werror>)
endif()

# What the product's own code compiles with: the warnings, and Qt's string-safety macros, so text
# passes between bytes and QString only through a named encoding. Tests and benchmarks take the
# warnings alone: their expected values are literals compared with QString.
add_library(kelvora_compile_settings INTERFACE)
target_link_libraries(kelvora_compile_settings INTERFACE kelvora_warnings)
target_compile_definitions(kelvora_compile_settings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY)

# The sanitizer build (tools/run-sanitizers.sh): AddressSanitizer and UndefinedBehaviorSanitizer
# on everything the build compiles, the first finding ending the program. Unoptimised: that
# compiles in two thirds of the time -O1 takes, and the in-process tests run as fast either way.
option(KELVORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KELVORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer -O0)
    add_link_options(-fsanitize=address,undefined)
endif()
