var widget = { from: 'the mapped folder', charset: document.characterSet };
