# Wraps a CommonJS module (IN) into a script that emscripten's --pre-js puts inside the page's
# module: the module's export becomes Module.FFT.
file(READ ${IN} body)
file(WRITE ${OUT} "// fft.js, from its npm package, as Module.FFT.\nModule['FFT'] = (function() {\n  var module = {exports: {}};\n  var exports = module.exports;\n${body}\n  return module.exports;\n})();\n")
