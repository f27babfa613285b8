import velmora


def test_workspace_name_is_program_word():
    assert velmora.workspace_name() == "velmora"
