# Media: the local media cache and reference resolver, the bundle download
# and the HTTP service behind it.

set(MARLEVO_MEDIA_SOURCE_ROOT "" CACHE PATH
    "Root of a development checkout of the content tree (empty: no checkout fallback)")
configure_file(core/media/media_source_settings.h.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/media_source_settings.h @ONLY)

target_sources(marlevo_core PRIVATE
    application/media_bundle_bootstrap_notifier.cpp
    application/media_bundle_bootstrap_notifier.h
    application/media_bundle_bootstrap_state.cpp
    application/media_bundle_bootstrap_state.h
    core/media/adaptive_bootstrap_concurrency_controller.cpp
    core/media/adaptive_bootstrap_concurrency_controller.h
    core/media/media_bundle_manifest.cpp
    core/media/media_bundle_manifest.h
    core/media/media_cache.cpp
    core/media/media_cache.h
    core/media/media_log.h
    core/platform/http_client.cpp
    core/platform/http_client.h
)

# The image source needs QtGui; it lives with the other Qt implementations.
target_sources(marlevo_platform_qt PRIVATE
    core/media/local_image_provider.cpp
    core/media/local_image_provider.h
    core/platform/qt_http_client.cpp
    core/platform/qt_http_client.h
)
target_link_libraries(marlevo_platform_qt PUBLIC Qt6::Gui Qt6::Network)
