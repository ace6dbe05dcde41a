# The MMS page and its picture crop editor (included by CMakeLists.txt here).
target_sources(quillon_pages PRIVATE
  include/pages/ui_edit_head_image.h
  head_image_crop.cpp
  ui_edit_head_image.cpp
)
target_link_libraries(quillon_pages PUBLIC quillon_mms)

# The crop editor's geometry and pixels on the pictures of pages/testdata and
# core/mms/testdata, then its dialog on the offscreen platform.
quillon_add_qt_test(pages_crop_editor_test
  SOURCES head_image_crop_test.cpp ui_edit_head_image_test.cpp
  LIBS quillon_pages quillon_mms quillon_gui)
target_include_directories(pages_crop_editor_test PRIVATE ${PROJECT_SOURCE_DIR}/gui)
quillon_load_libjpeg_at_start(pages_crop_editor_test)

# The MMS compose page: its controller and view, and the ring-tone player
# over FluidSynth.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_sources(quillon_pages PRIVATE
  kz_mms_send_controller.cpp
  kz_mms_send_controller_send.cpp
  kz_mms_send_page.cpp
  ring_tone_player.cpp
)
target_link_libraries(quillon_pages PRIVATE quillon_platform)
# FluidSynth and the sound systems it drives stay out of the programs'
# start: the player is a module opened at the first tune played
# (ring_tone_module.h), found beside the program.
add_library(quillon_ring_tones MODULE fluid_synth_player.cpp)
target_include_directories(quillon_ring_tones PRIVATE include)
target_link_libraries(quillon_ring_tones PRIVATE PkgConfig::FLUIDSYNTH)
set_target_properties(quillon_ring_tones PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(quillon_pages quillon_ring_tones)

quillon_add_test(pages_mms_controller_test
  SOURCES kz_mms_send_controller_test.cpp kz_mms_send_controller_send_test.cpp ring_tone_player_test.cpp
  LIBS quillon_pages quillon_mms quillon_platform)
target_include_directories(pages_mms_controller_test PRIVATE ${PROJECT_SOURCE_DIR}/core/mms)

quillon_add_qt_test(pages_mms_page_test
  SOURCES kz_mms_send_page_test.cpp
  LIBS quillon_pages quillon_mms quillon_gui quillon_platform)
target_include_directories(pages_mms_page_test PRIVATE ${PROJECT_SOURCE_DIR}/core/mms ${PROJECT_SOURCE_DIR}/gui)
quillon_load_libjpeg_at_start(pages_mms_page_test)
