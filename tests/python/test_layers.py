"""The layers of src/ as the #include lines draw them: each library includes only the libraries below
it, the binding library knows no module's files, and ARCHITECTURE.md shows the diagram they give."""

import importlib.util
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("layer_diagram", ROOT / "tools/layer_diagram.py")
layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(layers)


def test_every_include_respects_the_layers():
    _, broken = layers.library_edges(layers.sources())
    assert broken == []


def test_a_wrong_include_is_caught():
    files = layers.sources()
    files["core/basis.hpp"] = [*files["core/basis.hpp"], "exact/dense_matrix.hpp"]
    files["python/binding.hpp"] = [*files["python/binding.hpp"], "python/functions/signatures.hpp"]
    _, broken = layers.library_edges(files)
    assert broken == ["core/basis.hpp includes exact/dense_matrix.hpp",
                      "python/binding.hpp includes python/functions/signatures.hpp"]


def test_architecture_shows_the_diagram_the_includes_give():
    text = (ROOT / "ARCHITECTURE.md").read_text()
    assert layers.document_with(text, layers.diagram(layers.sources())) == text, (
        "the layers changed: run python3 tools/layer_diagram.py")
