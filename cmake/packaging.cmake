# A Debian package of the installed program: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlo-pdf)
set(CPACK_PACKAGE_VENDOR "Tavlo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turn plain-text files into PDF documents")
set(CPACK_PACKAGE_DESCRIPTION
    "A window, a one-file start and a scripting interface around a small, exact PDF writer: PDF 1.2 for text in Windows-1252, with embedded font subsets for every other script.")
set(CPACK_PACKAGE_CONTACT "Tavlo PDF Converter developers <tavlo-pdf@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the libraries the programs and the
# font module link (dpkg-shlibdeps reads the module in libexec too).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts text outside Windows-1252 is drawn with: the faces that match
# the standard fonts' widths, then DejaVu Sans, Chinese and Japanese, and
# Korean (Droid Sans Fallback has no Hangul); and the encoding detector,
# which the writer loads only for --encoding auto, so that no linked library
# names it; and the sRGB colour profile an archival document (--pdfa)
# embeds. Added to the libraries above.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation2, fonts-dejavu-core, fonts-droid-fallback, fonts-nanum, libuchardet0, icc-profiles-free")
# Qt's own texts (buttons, file dialogs) in the user's language, the
# desktop's opener for the finished PDF, and Symbola for the symbols and
# emoji the other fonts lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils, fonts-symbola, fonts-noto-core, fonts-noto-mono")
# The shell's completion, which loads the program's completion file.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
