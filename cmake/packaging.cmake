# A Debian package of the installed program: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlo-pdf)
set(CPACK_PACKAGE_VENDOR "Tavlo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turn plain-text files into PDF documents")
set(CPACK_PACKAGE_DESCRIPTION
    "A window, a one-file start and a scripting interface around a small, exact PDF 1.2 writer.")
set(CPACK_PACKAGE_CONTACT "Tavlo PDF Converter developers <tavlo-pdf@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (buttons, file dialogs) in the user's language, and the
# desktop's opener for the finished PDF.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
