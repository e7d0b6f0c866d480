console.log('lib/ok.js');
