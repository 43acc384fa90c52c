# One place for the language level, warnings and Qt defines every target shares.
add_library(tw_common INTERFACE)
target_compile_features(tw_common INTERFACE cxx_std_20)
target_compile_options(tw_common INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(tw_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)
target_include_directories(tw_common INTERFACE ${PROJECT_SOURCE_DIR})
# Release builds compile Q_ASSERT out; a build that runs the tests keeps them,
# so that the store's thread checks run under every test.
if(TIDEWREN_ASSERTS)
    target_compile_definitions(tw_common INTERFACE QT_FORCE_ASSERTS)
endif()
if(TIDEWREN_LINE_DEBUG_INFO)
    target_compile_options(tw_common INTERFACE -g1)
endif()
# lld links a test program in a fraction of the time the default linker takes
# (each links every library of the program in statically).
find_program(TIDEWREN_LLD ld.lld)
if(TIDEWREN_LLD)
    target_link_options(tw_common INTERFACE -fuse-ld=lld)
endif()
# CI turns every warning into an error.
if(TIDEWREN_WARNINGS_AS_ERRORS)
    target_compile_options(tw_common INTERFACE -Werror)
endif()
# Address and undefined-behaviour sanitizers for scripts/test --sanitize.
if(TIDEWREN_SANITIZE)
    target_compile_options(tw_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(tw_common INTERFACE -fsanitize=address,undefined)
endif()

# Every test program runs in a home of its own, made for the run and removed
# after it (tests/support/TestEnvironment.h), so that nothing touches the real
# user's files.
function(tw_add_test_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tw_readers_beside(${name})
    target_link_libraries(${name} PRIVATE tw_common tw_test_support ${ARG_LIBS}
        GTest::gtest GTest::gmock Qt6::Core Qt6::Test)
    # gtest_discover_tests (CMake 3.25) splits a list-valued ENVIRONMENT into
    # separate properties, so only the first entry would reach the test. The
    # test main sets the environment instead, before anything reads it.
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# The program looks for its readers module beside itself (engine/Readers.h).
# A link to the module beside a test or benchmark program lets it, and the
# helper programs built into the same folder, read files as the program does.
function(tw_readers_beside target)
    add_dependencies(${target} tw_readers)
    # Programs in one folder link at the same moment and make the same link:
    # a link another one made first is as good as one's own.
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND sh -c "ln -sfn \"$1\" \"$2\" || test -L \"$2\"" sh $<TARGET_FILE:tw_readers>
            $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:tw_readers>
        VERBATIM)
endfunction()
