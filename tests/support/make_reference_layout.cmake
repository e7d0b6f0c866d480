# Copies the folders of the reference tests (SOURCE) to LAYOUT and adds the
# links that lead out of them, which a program under Wine cannot make:
# cmake -DSOURCE=... -DLAYOUT=... -P make_reference_layout.cmake
file(REMOVE_RECURSE ${LAYOUT})
file(COPY ${SOURCE}/ DESTINATION ${LAYOUT})
# From the mapped folder: a file and a folder above it.
file(CREATE_LINK ../../secret.js ${LAYOUT}/site/vendor/link.js SYMBOLIC)
file(CREATE_LINK ../.. ${LAYOUT}/site/vendor/up SYMBOLIC)
# From the page's folder: the file above it.
file(CREATE_LINK ../secret.js ${LAYOUT}/site/app/link.js SYMBOLIC)
