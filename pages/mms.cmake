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
